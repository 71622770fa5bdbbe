// A small JSON reader: parses a whole text into a tree of nodes that point
// into the text, and answers queries by dotted key paths ("a.b", "list[12]").
// Only the space character counts as white space; readers remove CR and LF
// before loading.
#pragma once

#include <cstdint>

class mJSONParser {
public:
    enum Type : uint32_t {
        kArray = 1,
        kObject = 2,
        kString = 3,
        kBoolean = 4,
        kNumber = 5,
        kNull = 6,
        kRoot = 7,
    };

    // Nesting deeper than this is refused: a hostile text must not exhaust
    // the stack of the recursive parser.
    static constexpr uint32_t kMaxDepth = 64;

    struct Property {
        Property *pNext;
        Property *pChild;
        uint32_t dwType;
        uint32_t dwKeyStart;     // the key's opening quote (object members)
        uint32_t dwKeyLength;    // with both quotes
        uint32_t dwValueStart;   // the value's first character
        uint32_t dwValueLength;  // strings with their quotes
    };

    mJSONParser() = default;
    virtual ~mJSONParser();
    mJSONParser(const mJSONParser &) = delete;
    mJSONParser &operator=(const mJSONParser &) = delete;

    // Parses a copy of the text. False with the position where parsing
    // stopped; true with the position 0.
    bool Load(const char *text, long *errorPosition);
    void Unload();
    // The value text of a key path (strings without their quotes; objects and
    // arrays as their whole text) and its type. The text stays valid until
    // the next query or Unload.
    bool GetKeyValue(const char *path, char **value, int *type);

private:
    bool Deserialize();
    bool ParseObject(Property *node, uint32_t depth);
    bool ParseArray(Property *node, uint32_t depth);
    bool ParseValue(Property *node, uint32_t depth);
    bool ParseString(uint32_t *start, uint32_t *length);
    bool ParseNumber(Property *node);
    void SkipWhitespace();
    static void FreeProperty(Property *node);
    bool KeyEquals(const Property *node, const char *name, uint32_t nameLength, bool prefixOnly) const;
    char At(uint32_t pos) const { return pos < static_cast<uint32_t>(iLength) ? pText[pos] : '\0'; }

    char *pValueBuffer = nullptr;
    char *pText = nullptr;
    int32_t iLength = 0;
    uint32_t dwPos = 0;
    Property *pRoot = nullptr;
};
