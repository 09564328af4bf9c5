// SPDX-License-Identifier: MIT
// Test support: a strict reader of JSON text, so that tests check unparcelon's --json lines field by
// field instead of by their characters.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace parcelon::test {

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct JsonMember;

// One JSON value, owning its members and elements. The accessors throw JsonError when the value is
// not of the kind asked for or a member is absent, so a test fails with a message and never reads
// what is not there.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;                                         // a string, UTF-8; or a number as written
    std::vector<JsonValue> elements;                          // of an array
    std::vector<JsonMember> members;                          // of an object, in their order

    bool IsNull() const { return kind == Kind::Null; }
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](std::size_t index) const;
    std::size_t Size() const;  // of an array
    std::vector<std::string> Keys() const;
    const std::string& String() const;
    std::uint64_t Unsigned() const;  // a number that is a whole number from 0 up
    bool Bool() const;
};

// A member of an object. Its own type, not a std::pair: a pair cannot hold the JsonValue that is
// still incomplete where its vector is declared, and a vector of an incomplete struct can.
struct JsonMember {
    std::string name;
    JsonValue value;
};

// Parses text, which must hold exactly one value (blanks around it allowed). Refuses what the JSON
// grammar does not allow: control characters in strings, unknown escapes, lone UTF-16 surrogates,
// leading zeros, trailing commas, repeated member names.
JsonValue ParseJson(std::string_view text);

}  // namespace parcelon::test
