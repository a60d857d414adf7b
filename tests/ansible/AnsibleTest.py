"""ansible-test over the collection tovrel.converter, offline.

ansible-test wants the collection at .../ansible_collections/tovrel/converter:
the collection is copied there, into a temporary folder of the system's
(HOME too, where ansible-test keeps its state), never moved in the source
tree. The folder lies outside any git work tree: inside one, ansible-test
would take the files git lists there (none, in a build folder git
ignores) for the collection's. It is removed at the end.

Each sanity test that ansible-test runs in a virtual environment of its own
would fill it with pip from the package index. There is no network: the
environments are made beforehand, at the paths ansible-test looks for them,
with access to the system's packages (Debian's python3-voluptuous, pylint,
pycodestyle, yamllint, ...), and marked as complete, so ansible-test uses
them as they are. The tests that need packages Debian does not carry are
skipped by name (OFFLINE_SKIPPED says why).

  python3 AnsibleTest.py sanity|units --collection DIR
"""

import argparse
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Sanity tests that cannot run offline with Debian's packages.
OFFLINE_SKIPPED = {
    # antsibull-changelog (and its rstcheck) is on the package index only;
    # the changelog is checked by the collection's own test instead.
    'changelog': 'needs antsibull-changelog, which Debian does not package',
}

# The sanity tests that run in a virtual environment of their own, with
# the packages pip would put there: all of the system's. "import" is the
# import test's helper environment (it reads the collection's YAML).
VENV_TESTS = ['ansible-doc', 'import', 'integration-aliases', 'pep8', 'pylint', 'runtime-metadata',
              'validate-modules', 'yamllint']
# The environments the import test imports the collection's code in: only
# the packages named here, as the test's point is that nothing else is
# there. Modules get the standard library alone (ansible-test makes that
# environment itself, without pip); the other plugins also what the
# controller runs on.
IMPORT_VENVS = {'import.plugin': ['jinja2', 'markupsafe', 'yaml', '_yaml']}

# Run in the collection's root: ansible-test's own functions name each
# environment's path (a hash of what it would install there).
VENV_PATHS = r'''
import json, sys
from ansible_test._internal.python_requirements import collect_requirements
from ansible_test._internal.commands.sanity import hash_pip_commands
from ansible_test._internal.host_configs import NativePythonConfig
python = NativePythonConfig(version='%d.%d' % sys.version_info[:2], path=sys.executable)
out = {}
for name, minimize in json.loads(sys.argv[1]):
    commands = collect_requirements(python=python, controller=True, virtualenv=False, command=None,
                                    ansible=False, cryptography=False, coverage=False, minimize=minimize,
                                    sanity=name)
    label = 'sanity.' + name if commands else 'sanity'
    out[name] = [label, python.version, hash_pip_commands(commands)]
print(json.dumps(out))
'''


def copy_collection(source, work):
    root = os.path.join(work, 'ansible_collections', 'tovrel', 'converter')
    shutil.rmtree(os.path.join(work, 'ansible_collections'), ignore_errors=True)
    shutil.copytree(source, root, ignore=shutil.ignore_patterns('__pycache__', '*.pyc', 'tests/output'))
    return root


def prime_venvs(root, env):
    """Makes the environments ansible-test would make with pip, from the
    system's packages."""
    wanted = [(name, False) for name in VENV_TESTS] + [(name, True) for name in IMPORT_VENVS]
    out = subprocess.run([sys.executable, '-c', VENV_PATHS, json.dumps(wanted)], cwd=root, env=env,
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    try:
        import yaml
        libyaml = bool(getattr(yaml, '__with_libyaml__', False))
    except ImportError:
        libyaml = None
    cache = os.path.join(env['HOME'], '.ansible', 'test', 'venv')
    for name, (label, version, digest) in json.loads(out).items():
        path = os.path.join(cache, label, version, digest)
        if os.path.exists(os.path.join(path, 'marker.txt')):
            continue
        shutil.rmtree(path, ignore_errors=True)
        packages = IMPORT_VENVS.get(name)
        subprocess.run([sys.executable, '-m', 'venv', '--without-pip', path]
                       + ([] if packages is not None else ['--system-site-packages']), check=True)
        if packages:
            # The named packages of the system's, and no other.
            chosen = os.path.join(path, 'system-packages')
            os.makedirs(chosen)
            for package in packages:
                found = importlib.util.find_spec(package)
                if found is None or not found.origin:
                    raise RuntimeError('the system has no Python package %s' % package)
                origin = found.origin
                if os.path.basename(origin) == '__init__.py':
                    origin = os.path.dirname(origin)
                os.symlink(origin, os.path.join(chosen, os.path.basename(origin)))
            site = subprocess.run([os.path.join(path, 'bin', 'python'), '-c',
                                   'import sysconfig; print(sysconfig.get_paths()["purelib"])'],
                                  stdout=subprocess.PIPE, check=True, text=True).stdout.strip()
            with open(os.path.join(site, 'system-packages.pth'), 'w') as f:
                f.write(chosen + '\n')
        with open(os.path.join(path, 'meta.install.json'), 'w') as f:
            json.dump([], f)
        with open(os.path.join(path, 'meta.yaml.json'), 'w') as f:
            json.dump(libyaml, f)
        open(os.path.join(path, 'marker.txt'), 'w').close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('what', choices=['sanity', 'units'])
    ap.add_argument('--collection', required=True)
    ap.add_argument('--ansible-test', default='ansible-test')
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix='tovrel-ansible-test-')
    try:
        return run(a, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(a, work):
    home = os.path.join(work, 'home')
    os.makedirs(home, exist_ok=True)
    root = copy_collection(os.path.abspath(a.collection), work)
    # Nothing of the user's: HOME, Ansible's folders and the byte code all
    # go to the work folder.
    env = dict(os.environ, HOME=home, ANSIBLE_HOME=os.path.join(home, '.ansible'),
               ANSIBLE_LOCAL_TEMP=os.path.join(work, 'tmp'), PYTHONPYCACHEPREFIX=os.path.join(work, 'pycache'),
               ANSIBLE_CONFIG=os.path.join(work, 'ansible.cfg'), LC_ALL='C.UTF-8')
    env.pop('ANSIBLE_COLLECTIONS_PATH', None)
    with open(env['ANSIBLE_CONFIG'], 'w') as f:
        f.write('[defaults]\n')
    python = '%d.%d' % sys.version_info[:2]
    argv = [a.ansible_test, a.what, '--python', python, '--color', 'no']
    if a.what == 'sanity':
        prime_venvs(root, env)
        for name in sorted(OFFLINE_SKIPPED):
            argv += ['--skip-test', name]
        print('skipped offline: ' + '; '.join('%s (%s)' % kv for kv in sorted(OFFLINE_SKIPPED.items())))
    else:
        # Eight engineers' builds share the machine: a few workers.
        argv += ['--num-workers', '2']
    sys.stdout.flush()
    p = subprocess.Popen(argv, cwd=root, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    skipped = []
    for line in p.stdout:
        sys.stdout.write(line)
        # A test ansible-test leaves out (no virtual environment, no
        # Python) must not pass unseen.
        if 'Skipping sanity test' in line:
            skipped.append(line.strip())
    rc = p.wait()
    if rc == 0 and skipped:
        print('%d sanity tests were skipped' % len(skipped))
        rc = 1
    print('%s: %s' % (a.what, 'passed' if rc == 0 else 'failed (exit %d)' % rc))
    return rc


if __name__ == '__main__':
    sys.exit(main())
