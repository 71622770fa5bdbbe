// Texts in fixed fields: copies that always end the field and never run past
// it, and lengths that stop at the field's end whether or not the text was
// ended there.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text (null counts as empty) into a field of size bytes, NUL-ended;
// false when the text was cut to fit.
inline bool CopyBoundedText(char *field, size_t size, const char *text)
{
    if (size == 0) return false;
    size_t length = text != nullptr ? strnlen(text, size) : 0;
    bool fits = length < size;
    if (!fits) length = size - 1;
    if (length != 0) std::memcpy(field, text, length);
    field[length] = '\0';
    return fits;
}

template <size_t N>
bool CopyBoundedText(char (&field)[N], const char *text)
{
    return CopyBoundedText(field, N, text);
}

template <size_t N>
size_t BoundedLength(const char (&field)[N])
{
    return strnlen(field, N);
}
