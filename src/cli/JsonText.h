#pragma once
// Compact JSON written straight into a byte string, exactly as Qt's
// QJsonDocument writes it in its compact form: an object's keys in
// ascending order whatever order they were added in, strings escaped as Qt
// escapes them, integers in decimal. A fleet's results are many; building
// Qt's JSON values for each only to write them out costs several times what
// writing the text does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::cli::json {

// `utf8` as a JSON string, quoted and escaped, appended to `out`.
void AppendString(std::string& out, std::string_view utf8);

class Array;

// An object's members; its text is made by AppendTo. The keys are not
// copied: they must outlive the object (literals and the setting keys do);
// they are plain ASCII, with nothing to escape. Added in ascending order
// they need no sorting.
class Object {
public:
    // Room for this many members and bytes of their values from the start.
    explicit Object(std::size_t expectedMembers = 8, std::size_t expectedBytes = 128);

    Object& String(std::string_view key, std::string_view utf8);
    Object& Int(std::string_view key, std::int64_t value);
    Object& Bool(std::string_view key, bool value);
    Object& Null(std::string_view key);
    Object& Member(std::string_view key, const Object& value);
    Object& Member(std::string_view key, const Array& value);

    // The object's text, its keys in ascending order.
    void AppendTo(std::string& out) const;

private:
    struct Entry {
        std::string_view key;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::string& Begin(std::string_view key);

    std::vector<Entry> m_entries;
    std::string m_values;  // every member's value text, one after another
};

// An array's elements, in the order added.
class Array {
public:
    Array& String(std::string_view utf8);
    Array& Element(const Object& value);

    void AppendTo(std::string& out) const;

private:
    std::string& Next();

    std::string m_elements;  // their texts, comma-separated
};

}  // namespace tovrel::cli::json
