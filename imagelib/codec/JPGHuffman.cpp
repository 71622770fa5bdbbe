// Builders of the fast forms of the quantisation and Huffman table records.
#include "imagelib/base/KVDebugLog.h"
#include "imagelib/codec/JPGCommon.h"

JPGMsg jpgBuildQuantTb(int nIsEncoder, JPGQuantTable *pTable, int nShift)
{
    (void)nIsEncoder;  // divisors and multipliers are built by the same rule
    if (pTable == nullptr) return JPGMsg_WrongParameters;
    // Half of the divisor makes the shift round to nearest, 2048 for a shift of 12. nShift must be
    // at least 1.
    const int32_t half = 1 << (nShift - 1);
    for (int i = 0; i < 64; ++i) pTable->nScaled[i] = (pTable->byQuant[i] * pAANScales[i] + half) >> nShift;
    return JPGMsg_Ok;
}

// Stores in byClassStart[n] the index of the first code with n leading one bits. Canonical order
// means that number never falls, so each change starts a class. Codes 00, 01, 10, 110 give starts
// 0, 2, 3; classes without codes keep nCodeCount.
JPGMsg jpgSortHuffTb(JPGHuffTable *pTable)
{
    if (pTable == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d\n", JPGMsg_WrongParameters);
        return JPGMsg_Ok;
    }
    pTable->byClassStart[0] = 0;
    for (int c = 1; c <= 16; ++c) pTable->byClassStart[c] = static_cast<u8>(pTable->nCodeCount);
    int previous = 0;
    for (int i = 0; i < pTable->nCodeCount; ++i) {
        int length = pTable->byCodeLength[i];
        int ones = 0;
        while (ones < length && ((pTable->wCode[i] >> (length - 1 - ones)) & 1) != 0) ++ones;
        if (ones != previous) pTable->byClassStart[ones] = static_cast<u8>(i);
        previous = ones;
    }
    return JPGMsg_Ok;
}

// Needs byBits, byHuffVal and nCodeCount filled in; derives the codes first and then the lookup
// tables from them.
JPGMsg jpgBuildHuffTb(JPGHuffTable *pTable)
{
    if (pTable == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d\n", JPGMsg_WrongParameters);
        return JPGMsg_Ok;
    }
    int total = 0;
    for (int l = 0; l < 16; ++l) total += pTable->byBits[l];
    if (total != pTable->nCodeCount || total > 256) return JPGMsg_DamagedHeader;

    // Canonical codes: consecutive within a length, shifted left per length.
    u32 code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        int count = pTable->byBits[length - 1];
        // Adding this to a code of the same length gives its symbol index. With two codes of
        // length 2 and one of length 3, the latter is 100 at index 2, so the offset is 2 - 4 = -2.
        pTable->nValOffset[length] = index - static_cast<int32_t>(code);
        for (int i = 0; i < count; ++i) {
            pTable->wCode[index] = static_cast<u16>(code);
            pTable->byCodeLength[index] = static_cast<u8>(length);
            ++index;
            ++code;
        }
        // More codes than the length has bit patterns: three codes of length 1 leave code at 3,
        // above 2.
        if (code > (1u << length)) return JPGMsg_DamagedHeader;
        // -1 lies below every code, so a comparison never picks a length without codes.
        pTable->nMaxCode[length] = count > 0 ? static_cast<int32_t>(code - 1) : -1;
        code <<= 1;
    }
    pTable->nMaxCode[0] = -1;
    pTable->nMaxCode[17] = 0x7FFFFFFF;
    pTable->nValOffset[0] = 0;
    jpgSortHuffTb(pTable);

    std::memset(pTable->byLookup, 255, sizeof pTable->byLookup);
    std::memset(pTable->wFastLookup, 0, sizeof pTable->wFastLookup);
    pTable->nShortCodeCount = 0;
    for (int i = 0; i < pTable->nCodeCount; ++i) {
        int length = pTable->byCodeLength[i];
        // Codes are stored by rising length, so no later one fits either.
        if (length > JPGFastBits) break;
        const int fastShift = JPGFastBits - length;
        const u16 fast = static_cast<u16>((length << 8) | pTable->byHuffVal[i]);
        // Every window of JPGFastBits bits that begins with the code gets the same entry, length
        // above symbol. Since lengths start at 1, an entry of 0 means no match.
        for (int b = 0; b < (1 << fastShift); ++b) pTable->wFastLookup[(pTable->wCode[i] << fastShift) + b] = fast;
        if (length > 8) continue;
        const int shift = 8 - length;
        // Holds the code's index rather than its symbol. Code 110 has shift 5 and fills entries
        // 192 to 223.
        for (int b = 0; b < (1 << shift); ++b) pTable->byLookup[(pTable->wCode[i] << shift) + b] = static_cast<u8>(i);
        pTable->nShortCodeCount = i + 1;
    }
    return JPGMsg_Ok;
}

JPGMsg jpgBuildZeroPositionTable(int nFill, u8 *pTable)
{
    (void)nFill;
    if (pTable == nullptr) {
        KVLOG(1, "Error!!MSGOut: %d\n", JPGMsg_WrongParameters);
        return JPGMsg_Ok;
    }
    // Maps a byte to its count of leading ones, which is the position of its first zero bit. For k
    // = 2, first is 255 - 63 = 192 and 32 entries follow, the bytes 110xxxxx. 0xFF has no zero and
    // gets 255.
    for (int k = 0; k < 8; ++k) {
        int first = 255 - (255 >> k);
        for (int i = 0; i < (1 << (7 - k)); ++i) pTable[first + i] = static_cast<u8>(k);
    }
    pTable[255] = 255;
    return JPGMsg_Ok;
}

JPGMsg jpgLoadHuffTb(JPGHuffTable *pTable, const JPGStdHuffman &source)
{
    if (pTable == nullptr) return JPGMsg_WrongParameters;
    std::memcpy(pTable->byBits, source.byBits, 16);
    std::memset(pTable->byHuffVal, 0, sizeof pTable->byHuffVal);
    std::memcpy(pTable->byHuffVal, source.byHuffVal, static_cast<size_t>(source.nCount));
    pTable->nCodeCount = source.nCount;
    JPGMsg result = jpgBuildHuffTb(pTable);
    if (!JPGSucceeded(result)) return result;
    std::memset(pTable->bySymbolIndex, 0, sizeof pTable->bySymbolIndex);
    // The reverse of byHuffVal, from symbol to code index. Absent symbols read 0, the same as the
    // first symbol.
    for (int i = 0; i < pTable->nCodeCount; ++i) pTable->bySymbolIndex[pTable->byHuffVal[i]] = static_cast<u8>(i);
    return JPGMsg_Ok;
}
