/*
 * lzma_long_test.cpp --
 *
 *	The LZMA decoder past 4 GiB of output: a stream written here by a
 *	small range encoder (lc = lp = pb = 0) that repeats one distance in
 *	matches of the longest length, with a short rep and a rep match
 *	placed exactly at byte 2^32, where a 32-bit position would read as 0
 *	and fail the distance checks. Built with optimisation and without
 *	the sanitizers (the decoder's source compiled into this program), so
 *	that the 4 GiB take seconds.
 */

#include "archivefs/lzma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/* Groups of the probability array (lc = lp = 0: one literal coder). */
constexpr int kIsMatch = 0, kIsRep = 192, kIsRepG0 = 204, kIsRep0Long = 240,
	kPosSlot = 432, kSpecialPos = 688, kAlign = 802, kLenCoder = 818,
	kRepLenCoder = 1332, kLiteral = 1846, kProbCount = 1846 + 768;
constexpr int kMaxMatch = 273;

/* The encoder's side of the model and range coder. */
struct Encoder {
    std::vector<uint16_t> probs = std::vector<uint16_t>(kProbCount, 1024);
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    unsigned char cache = 0;
    uint64_t cacheSize = 1;
    uint32_t state = 0;
    Bytes out;

    void ShiftLow()
    {
	if ((uint32_t) low < 0xFF000000u || (low >> 32) != 0) {
	    unsigned char carry = (unsigned char) (low >> 32);
	    unsigned char byte = cache;
	    do {
		out.push_back((unsigned char) (byte + carry));
		byte = 0xFF;
	    } while (--cacheSize != 0);
	    cache = (unsigned char) (low >> 24);
	}
	cacheSize++;
	low = (low & 0x00FFFFFFu) << 8;
    }

    void Normalize()
    {
	while (range < (1u << 24)) {
	    range <<= 8;
	    ShiftLow();
	}
    }

    void Bit(int index, unsigned bit)
    {
	uint16_t &p = probs[(std::size_t) index];
	uint32_t bound = (range >> 11) * p;
	if (bit == 0) {
	    range = bound;
	    p = (uint16_t) (p + ((2048 - p) >> 5));
	} else {
	    low += bound;
	    range -= bound;
	    p = (uint16_t) (p - (p >> 5));
	}
	Normalize();
    }

    void Direct(unsigned bit)
    {
	range >>= 1;
	if (bit) {
	    low += range;
	}
	Normalize();
    }

    void Tree(int base, int bits, uint32_t value)
    {
	uint32_t index = 1;
	for (int i = bits - 1; i >= 0; i--) {
	    unsigned bit = (value >> i) & 1;
	    Bit(base + (int) index, bit);
	    index = (index << 1) | bit;
	}
    }

    void ReverseTree(int base, int bits, uint32_t value)
    {
	uint32_t index = 1;
	for (int i = 0; i < bits; i++) {
	    unsigned bit = (value >> i) & 1;
	    Bit(base + (int) index, bit);
	    index = (index << 1) | bit;
	}
    }

    /* Match length 2-273 through the coder at base (posState 0). */
    void Length(int base, uint32_t length)
    {
	uint32_t l = length - 2;
	if (l < 8) {
	    Bit(base, 0);
	    Tree(base + 2, 3, l);
	} else if (l < 16) {
	    Bit(base, 1);
	    Bit(base + 1, 0);
	    Tree(base + 130, 3, l - 8);
	} else {
	    Bit(base, 1);
	    Bit(base + 1, 1);
	    Tree(base + 258, 8, l - 16);
	}
    }

    /* A literal; after a match it is coded against matchByte, the byte
     * at the newest distance. */
    void Literal(unsigned char byte, unsigned char matchByte)
    {
	Bit(kIsMatch + (int) state * 16, 0);
	if (state < 7) {
	    Tree(kLiteral, 8, byte);
	} else {
	    uint32_t symbol = 1, offset = 0x100, match = matchByte;
	    for (int i = 7; i >= 0; i--) {
		unsigned bit = (byte >> i) & 1;
		match <<= 1;
		uint32_t matchBit = match & offset;
		Bit(kLiteral + (int) (offset + matchBit + symbol), bit);
		symbol = (symbol << 1) | bit;
		offset &= matchBit ^ (bit - 1);
	    }
	}
	state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
    }

    void Match(uint32_t distance, uint32_t length)
    {
	Bit(kIsMatch + (int) state * 16, 1);
	Bit(kIsRep + (int) state, 0);
	Length(kLenCoder, length);
	state = state < 7 ? 7 : 10;
	uint32_t d = distance - 1;
	uint32_t slot = d < 4 ? d : 0;
	if (d >= 4) {
	    int top = 31 - __builtin_clz(d);
	    slot = 2 * (uint32_t) top + ((d >> (top - 1)) & 1);
	}
	uint32_t lenState = length - 2 < 3 ? length - 2 : 3;
	Tree(kPosSlot + 64 * (int) lenState, 6, slot);
	if (slot < 4) {
	    return;
	}
	int bits = (int) (slot >> 1) - 1;
	uint32_t base = (2 | (slot & 1)) << bits;
	uint32_t rest = d - base;
	if (slot < 14) {
	    ReverseTree(kSpecialPos + (int) (base - slot) - 1, bits, rest);
	    return;
	}
	for (int i = bits - 1; i >= 4; i--) {
	    Direct((rest >> i) & 1);
	}
	ReverseTree(kAlign, 4, rest & 15);
    }

    void RepMatch0(uint32_t length)
    {
	Bit(kIsMatch + (int) state * 16, 1);
	Bit(kIsRep + (int) state, 1);
	Bit(kIsRepG0 + (int) state, 0);
	Bit(kIsRep0Long + (int) state * 16, 1);
	Length(kRepLenCoder, length);
	state = state < 7 ? 8 : 11;
    }

    void ShortRep()
    {
	Bit(kIsMatch + (int) state * 16, 1);
	Bit(kIsRep + (int) state, 1);
	Bit(kIsRepG0 + (int) state, 0);
	Bit(kIsRep0Long + (int) state * 16, 0);
	state = state < 7 ? 9 : 11;
    }

    void Flush()
    {
	for (int i = 0; i < 5; i++) {
	    ShiftLow();
	}
    }
};

/*
 * 1024 bytes 'x', then matches at distance 1024 up to byte 2^32 exactly,
 * a short rep at 2^32, a rep match of 273 bytes after it, and one byte
 * 'y' to close: 2^32 + 275 bytes, all 'x' but the last.
 */
TEST(LzmaDecodeLong, PositionsPastFourGiB)
{
    const uint64_t fourGiB = 1ull << 32;
    const uint32_t distance = 1024;
    Encoder enc;
    enc.out = {0, 0x00, 0x10, 0, 0};	/* lc = lp = pb = 0, 4 KiB ring */
    for (uint32_t i = 0; i < distance; i++) {
	enc.Literal('x', 0);
    }
    uint64_t left = fourGiB - distance;
    uint32_t first = (uint32_t) (left % kMaxMatch);
    enc.Match(distance, first);
    for (left -= first; left > 0; left -= kMaxMatch) {
	enc.RepMatch0(kMaxMatch);
    }
    enc.ShortRep();
    enc.RepMatch0(kMaxMatch);
    enc.Literal('y', 'x');
    enc.Flush();

    const uint64_t total = fourGiB + 1 + kMaxMatch + 1;
    LzmaDecoder d;
    LzmaDecoderInit(&d);
    d.memberSize = total;
    d.nextIn = enc.out.data();
    d.availIn = (uint32_t) enc.out.size();
    const Bytes xs(1u << 20, 'x');
    Bytes buf(xs.size());
    uint64_t produced = 0;
    bool allX = true;
    while (produced < total) {
	uint64_t want = total - produced;
	d.nextOut = buf.data();
	d.availOut = (uint32_t) (want < buf.size() ? want : buf.size());
	uint32_t asked = d.availOut;
	int rc = LzmaDecode(&d);
	uint32_t got = asked - d.availOut;
	if (rc != LZMA_DECODER_OK || got == 0) {
	    ADD_FAILURE() << "stopped with " << rc << " at byte " << produced;
	    break;
	}
	uint32_t xCount = produced + got == total ? got - 1 : got;
	allX = allX && std::memcmp(buf.data(), xs.data(), xCount) == 0;
	produced += got;
	if (produced == total) {
	    EXPECT_EQ(buf[got - 1], 'y');
	}
    }
    EXPECT_EQ(produced, total);
    EXPECT_TRUE(allX);
    EXPECT_EQ(d.totalPos, total);
    LzmaDecoderFree(&d);
}

} // namespace
