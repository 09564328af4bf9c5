// SPDX-License-Identifier: MIT
// JsonWriter: the text of one JSON value, built member by member, for unparcelon's --json lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon {

// Builds one JSON value on one line, with the commas between members and elements put in for the
// caller. Strings are arbitrary bytes (file names come from piece headers and from the command
// line): valid UTF-8 is written as it is, and each byte that is not part of a valid UTF-8 character
// as \u00XX, its Latin-1 value. Quotes, backslashes, control characters and DEL are escaped, so the
// text holds no byte below 0x20. Owns the text. The caller keeps the nesting right: a Key inside
// an object before each of its values, every Begin with its End.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view bytes);
    JsonWriter& Number(std::uint64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    const std::string& Text() const { return text; }

private:
    void BeforeValue();

    std::string text;
    std::vector<bool> opened;  // for each open object or array: whether a member is already in it
    bool afterKey = false;
};

// bytes as a JSON string literal, quotes included, by the rules of JsonWriter.
std::string JsonString(std::string_view bytes);

}  // namespace parcelon
