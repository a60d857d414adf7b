# Makes the MSI of the deployed Windows folder with wixl (Debian's msitools)
# (cmake -P):
#   -DDEPLOY=<the deployed folder> -DVERSION=<a.b.c.d> -DOUT=<file.msi>
#   -DICON=<tovrel.ico> [-DWIXL=<wixl>] [-DWXS=<where the source goes>] [-DURL=<web address>]
# (paths absolute)
# Per machine into Program Files\Tovrel, every file of DEPLOY (so the MSI
# installs exactly what the zip holds), the Start-menu entry «Tovrel», the
# inbound firewall rules for UDP 6869 for tovrel.exe and tovrelctl.exe
# (netsh, run by deferred custom actions without impersonation, as wixl
# has no firewall element), removed again at uninstall.
#
# Upgrades: the UpgradeCode is fixed; the ProductCode is made from it and
# the version (a name-based UUID), so each version has its own and building
# one version twice gives the same. A major upgrade removes an older
# version before the new files go in; a newer installed version stops the
# install with a message (a launch condition, exit code 1603). Windows
# Installer compares only the first three parts of a version: two versions
# that differ only in the fourth cannot replace each other.
#
# Component GUIDs are made from the UpgradeCode and each file's path, so a
# file keeps its component from one version to the next.
cmake_minimum_required(VERSION 3.25)
foreach(var DEPLOY VERSION OUT ICON)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "Msi.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED WIXL)
  set(WIXL wixl)
endif()
if(NOT DEFINED URL)
  set(URL "https://tovrel.example")
endif()
if(NOT DEFINED WXS)
  set(WXS "${OUT}.wxs")
endif()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+(\\.[0-9]+)?$")
  message(FATAL_ERROR "Msi.cmake: version ${VERSION} is not a.b.c or a.b.c.d")
endif()

set(upgrade_code "79E6145E-2179-4029-BEE8-2CD479A70A79")
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${VERSION}" TYPE SHA1 UPPER)
set(port 6869)

# Every file of DEPLOY, by folder; an MSI identifier is letters, digits,
# '_' and '.', and the file's relative path made into one stays unique.
file(GLOB_RECURSE files RELATIVE "${DEPLOY}" "${DEPLOY}/*")
list(SORT files)
if(NOT "tovrel.exe" IN_LIST files OR NOT "tovrelctl.exe" IN_LIST files)
  message(FATAL_ERROR "Msi.cmake: ${DEPLOY} holds no tovrel.exe and tovrelctl.exe")
endif()
function(msi_id out prefix path)
  string(MAKE_C_IDENTIFIER "${path}" id)
  set(${out} "${prefix}${id}" PARENT_SCOPE)
endfunction()
function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The folders, the deepest last, each with its files' components.
set(dirs "")
foreach(file IN LISTS files)
  get_filename_component(dir "${file}" DIRECTORY)
  list(APPEND dirs "${dir}")
  list(APPEND "files_in_${dir}" "${file}")
endforeach()
list(REMOVE_DUPLICATES dirs)
set(component_refs "")
# dir_xml(OUT DIR INDENT): the Directory element of DIR (relative to
# INSTALLDIR, "" for INSTALLDIR itself) with its files and subfolders.
function(dir_xml out dir indent)
  set(xml "")
  foreach(file IN LISTS "files_in_${dir}")
    msi_id(id "f_" "${file}")
    get_filename_component(name "${file}" NAME)
    xml_escape(name "${name}")
    # wixl takes sources relative to its working folder, DEPLOY.
    xml_escape(source "${file}")
    string(UUID guid NAMESPACE ${upgrade_code} NAME "file ${file}" TYPE SHA1 UPPER)
    string(APPEND xml "${indent}<Component Id=\"c_${id}\" Guid=\"${guid}\" Win64=\"yes\">\n")
    string(APPEND xml "${indent}  <File Id=\"${id}\" Name=\"${name}\" Source=\"${source}\" KeyPath=\"yes\"/>\n")
    string(APPEND xml "${indent}</Component>\n")
    set_property(GLOBAL APPEND_STRING PROPERTY msi_refs "      <ComponentRef Id=\"c_${id}\"/>\n")
  endforeach()
  foreach(sub IN LISTS dirs)
    get_filename_component(parent "${sub}" DIRECTORY)
    if(NOT sub STREQUAL "" AND parent STREQUAL dir)
      msi_id(id "d_" "${sub}")
      get_filename_component(name "${sub}" NAME)
      xml_escape(name "${name}")
      dir_xml(inner "${sub}" "${indent}  ")
      string(APPEND xml "${indent}<Directory Id=\"${id}\" Name=\"${name}\">\n${inner}${indent}</Directory>\n")
    endif()
  endforeach()
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()
# Subfolders whose parent holds no file of its own still need their parent
# listed.
foreach(dir IN LISTS dirs)
  while(NOT dir STREQUAL "")
    get_filename_component(dir "${dir}" DIRECTORY)
    if(NOT dir IN_LIST dirs)
      list(APPEND dirs "${dir}")
    endif()
  endwhile()
endforeach()
set_property(GLOBAL PROPERTY msi_refs "")
dir_xml(install_dir_xml "" "            ")
get_property(component_refs GLOBAL PROPERTY msi_refs)

# netsh's arguments for one rule (VERB add or delete).
function(rule out verb name program)
  set(action "")
  if(verb STREQUAL "add")
    set(action "action=allow enable=yes ")
  endif()
  set(${out} "advfirewall firewall ${verb} rule name=&quot;${name} (UDP ${port})&quot; dir=in ${action}program=&quot;[INSTALLDIR]${program}&quot; protocol=UDP localport=${port}" PARENT_SCOPE)
endfunction()
rule(add_tovrel add Tovrel tovrel.exe)
rule(add_ctl add tovrelctl tovrelctl.exe)
rule(delete_tovrel delete Tovrel tovrel.exe)
rule(delete_ctl delete tovrelctl tovrelctl.exe)
file(RELATIVE_PATH icon "${DEPLOY}" "${ICON}")
xml_escape(icon "${icon}")
# The message of a refused downgrade, in English only: Debian's wixl 0.101
# drops a Cyrillic text there, or crashes on a longer mixed one.
set(downgrade "A newer version of Tovrel is installed. To install ${VERSION}, uninstall it first.")
xml_escape(url "${URL}")
string(UUID menu_guid NAMESPACE ${upgrade_code} NAME "start menu" TYPE SHA1 UPPER)

file(WRITE "${WXS}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<!-- Written by packaging/windows/Msi.cmake from ${DEPLOY}. -->
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${product_code}\" Name=\"Tovrel\" Language=\"1033\" Version=\"${VERSION}\"
           Manufacturer=\"Tovrel developers\" UpgradeCode=\"${upgrade_code}\">
    <Package Description=\"Tovrel ${VERSION}\" Comments=\"Configuration utility of the time signal converter\"
             Manufacturer=\"Tovrel developers\" InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"/>
    <MajorUpgrade DowngradeErrorMessage=\"${downgrade}\"/>
    <Media Id=\"1\" Cabinet=\"tovrel.cab\" EmbedCab=\"yes\"/>
    <Icon Id=\"tovrel.ico\" SourceFile=\"${icon}\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"tovrel.ico\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPNOREPAIR\" Value=\"1\"/>
    <Property Id=\"ARPURLINFOABOUT\" Value=\"${url}\"/>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFiles64Folder\">
        <Directory Id=\"INSTALLDIR\" Name=\"Tovrel\">
${install_dir_xml}        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\">
        <Directory Id=\"MenuDir\" Name=\"Tovrel\">
          <Component Id=\"c_menu\" Guid=\"${menu_guid}\" Win64=\"yes\">
            <Shortcut Id=\"menu_tovrel\" Name=\"Tovrel\" Target=\"[INSTALLDIR]tovrel.exe\" WorkingDirectory=\"INSTALLDIR\"/>
            <RemoveFolder Id=\"menu_folder\" On=\"uninstall\"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id=\"Tovrel\" Title=\"Tovrel\" Level=\"1\">
${component_refs}      <ComponentRef Id=\"c_menu\"/>
    </Feature>
    <!-- The firewall rules: netsh from the 64-bit system folder, run as the
         installer's own account (deferred, no impersonation); a failure
         does not stop the install. -->
    <CustomAction Id=\"SetNetsh\" Property=\"NETSH\" Value=\"[System64Folder]netsh.exe\"/>
    <CustomAction Id=\"FirewallAddTovrel\" Property=\"NETSH\" ExeCommand=\"${add_tovrel}\" Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallAddCtl\" Property=\"NETSH\" ExeCommand=\"${add_ctl}\" Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallDeleteTovrel\" Property=\"NETSH\" ExeCommand=\"${delete_tovrel}\" Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <CustomAction Id=\"FirewallDeleteCtl\" Property=\"NETSH\" ExeCommand=\"${delete_ctl}\" Execute=\"deferred\" Impersonate=\"no\" Return=\"ignore\"/>
    <!-- Explicit places: the old version goes right after InstallValidate,
         the rules are removed before the files and added after them. -->
    <InstallExecuteSequence>
      <Custom Action=\"SetNetsh\" After=\"CostFinalize\"/>
      <RemoveExistingProducts Sequence=\"1401\"/>
      <Custom Action=\"FirewallDeleteTovrel\" Sequence=\"3490\">REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallDeleteCtl\" Sequence=\"3491\">REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallAddTovrel\" Sequence=\"4010\">NOT REMOVE~=\"ALL\"</Custom>
      <Custom Action=\"FirewallAddCtl\" Sequence=\"4011\">NOT REMOVE~=\"ALL\"</Custom>
    </InstallExecuteSequence>
  </Product>
</Wix>
")

execute_process(COMMAND "${WIXL}" -a x64 -o "${OUT}" "${WXS}" WORKING_DIRECTORY "${DEPLOY}" RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
if(NOT rc EQUAL 0 OR e MATCHES "WARNING|CRITICAL|ERROR")
  message(FATAL_ERROR "${WIXL} ${WXS} failed (${rc}):\n${o}\n${e}")
endif()
