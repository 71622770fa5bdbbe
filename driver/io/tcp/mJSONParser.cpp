/*
 * Checks a JSON text by recursive descent and builds a tree whose nodes hold offsets into the
 * parser's own copy of it. Load copies the text and runs the descent from the outermost object or
 * array. All parse methods share dwPos, the position of the next unread character, and leave it
 * just behind what they accepted. GetKeyValue later walks the finished tree and copies one value
 * out of the text, so text and tree must live equally long. A failed Load leaves no tree, and
 * queries then return false.
 */
#include "driver/io/tcp/mJSONParser.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The braces zero the node: its links end the lists, and a key length of 0 marks a node without a
// key. Null when memory runs out, which callers must check.
mJSONParser::Property *NewProperty(uint32_t type)
{
    auto *node = new (std::nothrow) mJSONParser::Property{};
    if (node != nullptr) node->dwType = type;
    return node;
}

}  // namespace

mJSONParser::~mJSONParser() { Unload(); }

// Also frees the last value returned by GetKeyValue. Load begins with this call, so values from an
// earlier text end there as well.
void mJSONParser::Unload()
{
    FreeProperty(pRoot);
    pRoot = nullptr;
    std::free(pValueBuffer);
    pValueBuffer = nullptr;
    std::free(pText);
    pText = nullptr;
    iLength = 0;
    dwPos = 0;
}

void mJSONParser::FreeProperty(Property *node)
{
    // Siblings iteratively, children recursively: depth is bounded by kMaxDepth.
    while (node != nullptr) {
        Property *next = node->pNext;
        FreeProperty(node->pChild);
        delete node;
        node = next;
    }
}

bool mJSONParser::Load(const char *text, long *errorPosition)
{
    Unload();
    if (errorPosition != nullptr) *errorPosition = 0;
    size_t length = text != nullptr ? std::strlen(text) : 0;
    // The length must fit the signed 32-bit iLength. An empty, null or too long text fails with
    // the error position still 0.
    if (length == 0 || length > 0x7FFFFFFF) return false;
    pText = static_cast<char *>(std::malloc(length + 1));
    if (pText == nullptr) return false;
    std::memcpy(pText, text, length + 1);
    iLength = static_cast<int32_t>(length);
    pRoot = NewProperty(kRoot);
    bool ok = pRoot != nullptr && Deserialize();
    if (ok) {
        SkipWhitespace();
        // Only spaces may follow the outermost value: "{} x" is refused at position 3.
        ok = dwPos == static_cast<uint32_t>(iLength);
    }
    if (!ok) {
        if (errorPosition != nullptr) *errorPosition = static_cast<long>(dwPos);
        FreeProperty(pRoot);
        pRoot = nullptr;
    }
    return ok;
}

void mJSONParser::SkipWhitespace()
{
    while (At(dwPos) == ' ') ++dwPos;
}

bool mJSONParser::Deserialize()
{
    dwPos = 0;
    SkipWhitespace();
    char c = At(dwPos);
    if (c != '{' && c != '[') return false;
    Property *child = NewProperty(c == '{' ? kObject : kArray);
    if (child == nullptr) return false;
    pRoot->pChild = child;
    // The outermost bracket counts as depth 1, so kMaxDepth nested brackets are accepted and one
    // more is refused.
    return c == '{' ? ParseObject(child, 1) : ParseArray(child, 1);
}

// Start and length include both quotes: "ab" at position 10 gives start 10 and length 4. Escapes
// are only checked here and stay in the text as written.
bool mJSONParser::ParseString(uint32_t *start, uint32_t *length)
{
    if (At(dwPos) != '"') return false;
    *start = dwPos++;
    for (;;) {
        if (dwPos >= static_cast<uint32_t>(iLength)) return false;
        unsigned char c = static_cast<unsigned char>(pText[dwPos]);
        if (c < 0x20) return false;
        if (c == '"') {
            ++dwPos;
            *length = dwPos - *start;
            return true;
        }
        if (c == '\\') {
            // At gives NUL beyond the end, so an escape cut off by the end of the text is refused
            // instead of read past it.
            char e = At(dwPos + 1);
            if (e == 'u') {
                for (uint32_t i = 2; i < 6; ++i)
                    if (!IsHexDigit(At(dwPos + i))) return false;
                dwPos += 6;
                continue;
            }
            // strchr also finds the terminator of its list, so a NUL needs its own test.
            if (std::strchr("\"/\\bfnrt", e) == nullptr || e == '\0') return false;
            dwPos += 2;
            continue;
        }
        ++dwPos;
    }
}

bool mJSONParser::ParseNumber(Property *node)
{
    uint32_t start = dwPos;
    if (At(dwPos) == '-') ++dwPos;
    // A leading 0 stands alone. In "01" the 1 is then no permitted follower, and the number is
    // refused below.
    if (At(dwPos) == '0') {
        ++dwPos;
    } else if (IsDigit(At(dwPos))) {
        while (IsDigit(At(dwPos))) ++dwPos;
    } else {
        return false;
    }
    if (At(dwPos) == '.') {
        ++dwPos;
        if (!IsDigit(At(dwPos))) return false;
        while (IsDigit(At(dwPos))) ++dwPos;
    }
    if (At(dwPos) == 'e' || At(dwPos) == 'E') {
        ++dwPos;
        if (At(dwPos) == '+' || At(dwPos) == '-') ++dwPos;
        if (!IsDigit(At(dwPos))) return false;
        while (IsDigit(At(dwPos))) ++dwPos;
    }
    char next = At(dwPos);
    if (next == '\0' || std::strchr(" \t\r\n,]}", next) == nullptr) return false;
    node->dwValueStart = start;
    node->dwValueLength = dwPos - start;
    return true;
}

// Chooses the kind by the first character, sets the node's type and leaves dwPos behind the value.
// The caller has already linked the node and skipped the spaces.
bool mJSONParser::ParseValue(Property *node, uint32_t depth)
{
    char c = At(dwPos);
    if (c == '"') {
        node->dwType = kString;
        return ParseString(&node->dwValueStart, &node->dwValueLength);
    }
    if (c == '-' || IsDigit(c)) {
        node->dwType = kNumber;
        return ParseNumber(node);
    }
    if (c == '[') {
        node->dwType = kArray;
        return ParseArray(node, depth + 1);
    }
    if (c == '{') {
        node->dwType = kObject;
        return ParseObject(node, depth + 1);
    }
    struct Word {
        const char *text;
        uint32_t type;
    };
    for (const Word &word : {Word{"true", kBoolean}, Word{"false", kBoolean}, Word{"null", kNull}}) {
        uint32_t length = static_cast<uint32_t>(std::strlen(word.text));
        // What follows the word is left to the caller, which accepts only spaces and then a comma
        // or closing bracket, so "truex" fails there.
        if (dwPos + length <= static_cast<uint32_t>(iLength) && std::memcmp(pText + dwPos, word.text, length) == 0) {
            node->dwType = word.type;
            node->dwValueStart = dwPos;
            node->dwValueLength = length;
            dwPos += length;
            return true;
        }
    }
    return false;
}

bool mJSONParser::ParseArray(Property *node, uint32_t depth)
{
    if (depth > kMaxDepth) return false;
    node->dwValueStart = dwPos++;  // the opening bracket
    SkipWhitespace();
    // link points to the place where the next element is hooked in, which keeps the text's order
    // without searching for the list's end. Each element is linked before it is parsed, so Load
    // can free a partial tree from pRoot.
    Property **link = &node->pChild;
    if (At(dwPos) != ']') {
        for (;;) {
            Property *element = NewProperty(0);
            if (element == nullptr) return false;
            *link = element;
            link = &element->pNext;
            SkipWhitespace();
            if (!ParseValue(element, depth)) return false;
            SkipWhitespace();
            if (At(dwPos) == ',') {
                // After a comma another value must follow, so "[1,]" is refused.
                ++dwPos;
                continue;
            }
            if (At(dwPos) == ']') break;
            return false;
        }
    }
    ++dwPos;  // the closing bracket
    node->dwValueLength = dwPos - node->dwValueStart;
    return true;
}

bool mJSONParser::ParseObject(Property *node, uint32_t depth)
{
    if (depth > kMaxDepth) return false;
    node->dwValueStart = dwPos++;  // the opening brace
    SkipWhitespace();
    Property **link = &node->pChild;
    if (At(dwPos) != '}') {
        for (;;) {
            Property *member = NewProperty(0);
            if (member == nullptr) return false;
            *link = member;
            link = &member->pNext;
            SkipWhitespace();
            // The key goes into the same node as its value, so a member is one node with both
            // ranges.
            if (!ParseString(&member->dwKeyStart, &member->dwKeyLength)) return false;
            SkipWhitespace();
            if (At(dwPos) != ':') return false;
            ++dwPos;
            SkipWhitespace();
            if (!ParseValue(member, depth)) return false;
            SkipWhitespace();
            if (At(dwPos) == ',') {
                ++dwPos;
                continue;
            }
            if (At(dwPos) == '}') break;
            return false;
        }
    }
    ++dwPos;  // the closing brace
    node->dwValueLength = dwPos - node->dwValueStart;
    return true;
}

// Leaves out the key's two quotes and compares the raw characters, so case matters and escapes are
// not decoded.
bool mJSONParser::KeyEquals(const Property *node, const char *name, uint32_t nameLength, bool prefixOnly) const
{
    if (node->dwKeyLength < 2) return false;  // array elements have no key
    uint32_t keyLength = node->dwKeyLength - 2;
    const char *key = pText + node->dwKeyStart + 1;
    if (prefixOnly) return keyLength <= nameLength && std::memcmp(key, name, keyLength) == 0;
    return keyLength == nameLength && std::memcmp(key, name, keyLength) == 0;
}

bool mJSONParser::GetKeyValue(const char *path, char **value, int *type)
{
    if (path == nullptr || path[0] == '\0' || pRoot == nullptr) return false;
    std::free(pValueBuffer);
    pValueBuffer = nullptr;
    const Property *top = pRoot->pChild;
    if (top == nullptr || (top->dwType != kObject && top->dwType != kArray)) return false;

    // The outermost object has no name in a path: the search starts among its children. For "a.b"
    // the first round finds a, node moves to a's children, and the second round finds b there.
    const Property *node = top->pChild;
    const Property *found = nullptr;
    const char *component = path;
    for (;;) {
        const char *dot = std::strchr(component, '.');
        uint32_t length = static_cast<uint32_t>(dot != nullptr ? dot - component : std::strlen(component));
        const char *open = static_cast<const char *>(std::memchr(component, '[', length));
        found = nullptr;
        if (open != nullptr) {
            const char *close = static_cast<const char *>(std::memchr(open, ']', length - (open - component)));
            if (close == nullptr || close == open + 1) return false;
            unsigned long index = 0;
            for (const char *d = open + 1; d < close; ++d) {
                if (!IsDigit(*d)) return false;
                index = index * 10 + static_cast<unsigned long>(*d - '0');
                // Tested after each digit, so a 64-bit index cannot wrap however many digits the
                // path has.
                if (index > 0xFFFFFFFFul) return false;
            }
            const Property *member = node;
            while (member != nullptr && !KeyEquals(member, component, length, true)) member = member->pNext;
            if (member == nullptr) return false;
            // Indexes count from 0: "list[2]" starts at the first element and takes two steps. An
            // index past the end runs into null and fails.
            found = member->pChild;
            for (unsigned long i = 0; found != nullptr && i < index; ++i) found = found->pNext;
        } else {
            for (const Property *n = node; n != nullptr; n = n->pNext)
                if (KeyEquals(n, component, length, false)) {
                    found = n;
                    break;
                }
        }
        if (found == nullptr) return false;
        if (dot == nullptr) break;
        // Numbers, strings and empty containers have no children, so a path that goes on below
        // them fails.
        node = found->pChild;
        if (node == nullptr) return false;
        component = dot + 1;
    }

    uint32_t start = found->dwValueStart;
    uint32_t length = found->dwValueLength;
    // Drops the quotes: start 10 and length 4 become 11 and 2. An empty string gives length 0 and
    // a buffer with just the terminator.
    if (found->dwType == kString && length >= 2) {
        ++start;
        length -= 2;
    }
    pValueBuffer = static_cast<char *>(std::malloc(length + 1));
    if (pValueBuffer == nullptr) return false;
    std::memcpy(pValueBuffer, pText + start, length);
    pValueBuffer[length] = '\0';
    if (value != nullptr) *value = pValueBuffer;
    if (type != nullptr) *type = static_cast<int>(found->dwType);
    return true;
}
