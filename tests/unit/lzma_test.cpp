/*
 * lzma_test.cpp --
 *
 *	Tests of the resumable LZMA decoder over streams written by liblzma
 *	(with and without end marker) and by the symbol-level encoder of
 *	tests/fixtures/lzma_streams.py, which the tests run first.
 */

#include "archivefs/lzma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Stream {
    std::string name;
    bool ok;		/* Decodes; otherwise fails at some symbol. */
    bool endMarker;	/* Ends with the end marker. */
    Bytes data;		/* The member data. */
    Bytes out;		/* Decoded bytes (before the failure, if any). */
};

Bytes
ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

const std::vector<Stream> &
Streams()
{
    static std::vector<Stream> streams;
    if (!streams.empty()) {
	return streams;
    }
    const char *tmp = std::getenv("CAPSULE_TEST_TMP");
    std::string dir = std::string(tmp ? tmp : "/tmp/capsule-lzma-test") + "/lzma";
    std::string cmd = "python3 '" CAPSULE_SOURCE_DIR
	    "/tests/fixtures/lzma_streams.py' '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
	ADD_FAILURE() << "fixture generator failed: " << cmd;
	return streams;
    }
    std::ifstream manifest(dir + "/manifest.txt");
    std::string name, expect, endMarker;
    while (manifest >> name >> expect >> endMarker) {
	streams.push_back({name, expect == "ok", endMarker == "eopm",
		ReadFile(dir + "/" + name + ".lzma"),
		ReadFile(dir + "/" + name + ".out")});
    }
    EXPECT_GT(streams.size(), 20u);
    return streams;
}

const Stream &
FindStream(const std::string &name)
{
    for (const Stream &s : Streams()) {
	if (s.name == name) {
	    return s;
	}
    }
    static Stream none;
    ADD_FAILURE() << "no stream " << name;
    return none;
}

/* Owns a record and frees its arrays. */
struct Decoder {
    LzmaDecoder d;
    Decoder() { LzmaDecoderInit(&d); }
    ~Decoder() { LzmaDecoderFree(&d); }
};

struct Outcome {
    int result = 0;		/* Last LzmaDecode result. */
    Bytes out;			/* Bytes delivered by successful calls. */
    bool ended = false;		/* The end marker was decoded. */
    std::string fault;		/* A broken contract, if any. */
};

/*
 * Decodes 'want' bytes as the member channel does: output requests of
 * outChunk bytes (the last cut to what is left), input fed in stretches of
 * inChunk bytes whenever the decoder has none left. Checks on the way
 * that a failing call leaves the record as it was (bar the failure mark)
 * and that a failure is sticky. With findEnd, goes on to look for an end
 * marker once the request is filled.
 */
Outcome
DecodeMember(LzmaDecoder *d, const Bytes &data, std::size_t want, std::size_t inChunk,
    std::size_t outChunk, bool findEnd = true)
{
    Outcome o;
    Bytes buf(want + 1);
    std::size_t fed = 0, produced = 0;
    while (produced < want) {
	if (d->availOut == 0) {
	    std::size_t n = std::min(outChunk, want - produced);
	    d->nextOut = buf.data() + produced;
	    d->availOut = (uint32_t) n;
	}
	if (d->availIn == 0 && fed < data.size()) {
	    std::size_t n = std::min(inChunk, data.size() - fed);
	    d->nextIn = data.data() + fed;
	    d->availIn = (uint32_t) n;
	    fed += n;
	}
	LzmaDecoder before = *d;
	o.result = LzmaDecode(d);
	if (o.result == LZMA_DECODER_ERROR) {
	    LzmaDecoder after = *d;
	    after.step = before.step;
	    if (std::memcmp(&after, &before, sizeof(after)) != 0) {
		o.fault = "failing call changed the record";
	    } else if (LzmaDecode(d) != LZMA_DECODER_ERROR) {
		o.fault = "failure is not sticky";
	    }
	    break;
	}
	produced += before.availOut - d->availOut;
	if (o.result != LZMA_DECODER_OK) {
	    break;
	}
	if (d->len == -1) {
	    o.ended = true;
	    break;
	}
	if (d->availOut != 0 && d->availIn != 0) {
	    o.fault = "returned with input and output room left";
	    break;
	}
	if (d->availOut != 0 && fed == data.size()) {
	    break;		/* Truncated: no more input will come. */
	}
    }
    o.out.assign(buf.begin(), buf.begin() + produced);

    /*
     * With the request filled, an end marker that follows is decoded by a
     * call with room for one more byte, which must not be used.
     */

    if (findEnd && o.fault.empty() && o.result == LZMA_DECODER_OK && !o.ended
	    && produced == want) {
	unsigned char extra = 0xA5;
	for (int calls = 0; calls < 64; calls++) {
	    d->nextOut = &extra;
	    d->availOut = 1;
	    if (d->availIn == 0 && fed < data.size()) {
		std::size_t n = std::min(inChunk, data.size() - fed);
		d->nextIn = data.data() + fed;
		d->availIn = (uint32_t) n;
		fed += n;
	    }
	    int rc = LzmaDecode(d);
	    if (rc != LZMA_DECODER_OK || d->availOut != 1) {
		break;
	    }
	    if (d->len == -1) {
		o.ended = true;
		break;
	    }
	    if (d->availIn == 0 && fed == data.size()) {
		break;
	    }
	}
    }
    return o;
}

bool
IsPrefix(const Bytes &prefix, const Bytes &whole)
{
    return prefix.size() <= whole.size()
	    && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

/*
 * Every stream, fed and drained in stretches of every size down to one
 * byte: the same bytes come out, errors come at the same symbol, and the
 * end marker ends the stream for good.
 */

TEST(LzmaDecode, SameOutputAtEveryBufferBoundary)
{
    const std::size_t whole = 1u << 30;
    const struct { std::size_t in, out; } chunks[] = {
	{whole, whole}, {1, 1}, {1, whole}, {whole, 1}, {7, 13}, {16384, 4096},
	{3, 65536},
    };
    for (const Stream &s : Streams()) {
	for (auto c : chunks) {
	    SCOPED_TRACE(s.name + " in " + std::to_string(c.in) + " out "
		    + std::to_string(c.out));
	    Decoder dec;
	    /* Error streams are asked for more than they hold. */
	    std::size_t want = s.out.size() + (s.ok ? 0 : 1000);
	    Outcome o = DecodeMember(&dec.d, s.data, want, c.in, c.out, s.endMarker);
	    ASSERT_EQ(o.fault, "");
	    if (!s.ok) {
		EXPECT_EQ(o.result, LZMA_DECODER_ERROR);
		EXPECT_TRUE(IsPrefix(o.out, s.out));
		continue;
	    }
	    ASSERT_EQ(o.result, LZMA_DECODER_OK);
	    EXPECT_TRUE(o.out == s.out) << "got " << o.out.size() << " bytes, want "
		    << s.out.size();
	    EXPECT_EQ(o.ended, s.endMarker);
	    if (o.ended) {
		LzmaDecoder before = dec.d;
		EXPECT_EQ(LzmaDecode(&dec.d), LZMA_DECODER_END);
		EXPECT_EQ(std::memcmp(&before, &dec.d, sizeof(before)), 0);
	    }
	}
    }
}

/*
 * Having filled the output the decoder stops before the next symbol: a
 * stream without end marker followed by other bytes delivers its last
 * byte, has consumed exactly its own bytes, and has not touched the rest.
 */

TEST(LzmaDecode, StopsWhenOutputIsFilled)
{
    for (const Stream &s : Streams()) {
	if (!s.ok || s.endMarker) {
	    continue;
	}
	SCOPED_TRACE(s.name);
	Bytes data = s.data;
	data.insert(data.end(), 64, 0xFF);
	for (std::size_t outChunk : {std::size_t(1) << 30, std::size_t(1)}) {
	    Decoder dec;
	    Outcome o = DecodeMember(&dec.d, data, s.out.size(), 1u << 30, outChunk,
		    false);
	    EXPECT_EQ(o.fault, "");
	    EXPECT_EQ(o.result, LZMA_DECODER_OK);
	    EXPECT_TRUE(o.out == s.out);
	    EXPECT_EQ(dec.d.availIn, 64u);
	    EXPECT_EQ(dec.d.step, 2);
	}
    }
}

/*
 * A record stopped for output room (in a match copy, or before a symbol)
 * and called again without room consumes nothing and changes nothing.
 */

TEST(LzmaDecode, NoOutputRoomChangesNothing)
{
    const Stream &s = FindStream("text_4k");
    Decoder dec;
    dec.d.nextIn = s.data.data();
    dec.d.availIn = (uint32_t) s.data.size();
    Bytes out(s.out.size());
    bool seen[2] = {false, false};
    std::size_t i = 0;
    for (; i < out.size() && !(seen[0] && seen[1]); i++) {
	dec.d.nextOut = out.data() + i;
	dec.d.availOut = 1;
	ASSERT_EQ(LzmaDecode(&dec.d), LZMA_DECODER_OK);
	ASSERT_EQ(dec.d.availOut, 0u);
	int which = dec.d.step == 28 ? 0 : dec.d.step == 2 ? 1 : -1;
	ASSERT_NE(which, -1) << "stopped at step " << dec.d.step;
	if (!seen[which]) {
	    seen[which] = true;
	    LzmaDecoder before = dec.d;
	    EXPECT_EQ(LzmaDecode(&dec.d), LZMA_DECODER_OK);
	    EXPECT_EQ(std::memcmp(&before, &dec.d, sizeof(before)), 0);
	}
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + i, s.out.begin()));
}

TEST(LzmaDecode, FreshRecordWithoutInputChangesNothing)
{
    Decoder dec;
    LzmaDecoder before = dec.d;
    EXPECT_EQ(LzmaDecode(&dec.d), LZMA_DECODER_OK);
    EXPECT_EQ(std::memcmp(&before, &dec.d, sizeof(before)), 0);
}

/*
 * The header and the five range-coder bytes, one per call, end in the same
 * state as the ten bytes at once; with no output room the call stops right
 * there, having decoded nothing of the first symbol.
 */

TEST(LzmaDecode, HeaderOneBytePerCall)
{
    const Stream &s = FindStream("text_4k");
    ASSERT_GT(s.data.size(), 20u);
    Decoder one, all;
    for (int i = 0; i < 10; i++) {
	one.d.nextIn = s.data.data() + i;
	one.d.availIn = 1;
	ASSERT_EQ(LzmaDecode(&one.d), LZMA_DECODER_OK);
	EXPECT_EQ(one.d.availIn, 0u) << "byte " << i;
    }
    all.d.nextIn = s.data.data();
    all.d.availIn = 20;
    ASSERT_EQ(LzmaDecode(&all.d), LZMA_DECODER_OK);
    EXPECT_EQ(all.d.availIn, 10u);
    EXPECT_EQ(all.d.nextIn, s.data.data() + 10);
    for (LzmaDecoder *d : {&one.d, &all.d}) {
	EXPECT_EQ(d->step, 2);
	EXPECT_EQ(d->totalPos, 0u);
	EXPECT_EQ(d->code, one.d.code);
	EXPECT_EQ(d->range, 0xFFFFFFFFu);
	EXPECT_EQ(d->lc, 3);
	EXPECT_EQ(d->posStateMask, 3u);
	EXPECT_EQ(d->literalPosMask, 0u);
	EXPECT_EQ(d->dictionarySize, 4096u);
	EXPECT_EQ(d->probsSize, 2u * (1846 + 768 * 8));
    }
}

TEST(LzmaDecode, PropertiesByteLimits)
{
    const struct { unsigned char props; int result; uint32_t probsSize; } cases[] = {
	{0, LZMA_DECODER_OK, 2 * (1846 + 768)},
	{224, LZMA_DECODER_OK, 2 * (1846 + 768 * 4096)},
	{225, LZMA_DECODER_ERROR, 0},
	{255, LZMA_DECODER_ERROR, 0},
    };
    for (auto c : cases) {
	SCOPED_TRACE(int(c.props));
	const unsigned char header[5] = {c.props, 0, 0x10, 0, 0};
	Decoder dec;
	dec.d.nextIn = header;
	dec.d.availIn = sizeof(header);
	EXPECT_EQ(LzmaDecode(&dec.d), c.result);
	EXPECT_EQ(dec.d.probsSize, c.probsSize);
	if (c.result == LZMA_DECODER_ERROR) {
	    EXPECT_EQ(dec.d.availIn, sizeof(header));	/* nothing consumed */
	    EXPECT_EQ(dec.d.probs, nullptr);
	    EXPECT_EQ(LzmaDecode(&dec.d), LZMA_DECODER_ERROR);
	} else {
	    EXPECT_EQ(dec.d.availIn, 0u);
	    EXPECT_EQ(dec.d.step, 3);
	}
    }
}

/*
 * The ring never takes more than the member's size; a zero size or a zero
 * dictionary gets one byte. The streams still decode.
 */

TEST(LzmaDecode, MemberSizeCapsDictionary)
{
    const struct { const char *name; uint64_t memberSize; uint32_t ring; } cases[] = {
	{"text_8m", LZMA_DECODER_SIZE_UNKNOWN, 8u << 20},
	{"text_8m", 200 * 1024, 200 * 1024},
	{"text_8m", 1ull << 40, 8u << 20},
	{"empty", 0, 1},
	{"crafted_dictionary_zero", LZMA_DECODER_SIZE_UNKNOWN, 1},
	{"crafted_dictionary_zero", 0, 1},
    };
    for (auto c : cases) {
	const Stream &s = FindStream(c.name);
	SCOPED_TRACE(s.name + " " + std::to_string(c.memberSize));
	Decoder dec;
	dec.d.memberSize = c.memberSize;
	Outcome o = DecodeMember(&dec.d, s.data, s.out.size(), 1u << 30, 1u << 30);
	EXPECT_EQ(o.fault, "");
	EXPECT_EQ(dec.d.dictionarySize, c.ring);
	EXPECT_TRUE(o.out == s.out);
    }
}

/*
 * Truncated member data: every call returns 0 for more input, and what
 * came out is a prefix of the decoded bytes.
 */

TEST(LzmaDecode, TruncatedStreamsStopForInput)
{
    const Stream &s = FindStream("mixed_1m");
    std::vector<std::size_t> cuts = {0, 1, 4, 5, 9, 10, 11, 100, 5000};
    cuts.push_back(s.data.size() / 2);
    cuts.push_back(s.data.size() - 6);
    cuts.push_back(s.data.size() - 1);
    for (std::size_t cut : cuts) {
	for (std::size_t chunk : {std::size_t(1) << 30, std::size_t(3)}) {
	    SCOPED_TRACE("cut " + std::to_string(cut) + " chunk "
		    + std::to_string(chunk));
	    Bytes data(s.data.begin(), s.data.begin() + cut);
	    Decoder dec;
	    Outcome o = DecodeMember(&dec.d, data, s.out.size(), chunk, 1u << 30);
	    EXPECT_EQ(o.fault, "");
	    EXPECT_EQ(o.result, LZMA_DECODER_OK);
	    EXPECT_FALSE(o.ended);
	    EXPECT_EQ(dec.d.availIn, 0u);
	    EXPECT_TRUE(IsPrefix(o.out, s.out));
	    if (cut < s.data.size() - 6) {
		EXPECT_LT(o.out.size(), s.out.size());
	    }
	}
    }
}

/*
 * A dictionary size in the header smaller than the encoder used: the
 * first match reaching beyond it fails, having decoded the right bytes up
 * to there.
 */

TEST(LzmaDecode, DistanceBeyondDictionaryFails)
{
    for (uint32_t dictSize : {1u, 16u, 1000u}) {
	const Stream &s = FindStream("text_4k");
	Bytes data = s.data;
	for (int i = 0; i < 4; i++) {
	    data[1 + i] = (unsigned char) (dictSize >> (8 * i));
	}
	Decoder dec;
	Outcome o = DecodeMember(&dec.d, data, s.out.size(), 1u << 30, 1u << 30);
	EXPECT_EQ(o.fault, "");
	EXPECT_EQ(o.result, LZMA_DECODER_ERROR) << dictSize;
	EXPECT_TRUE(IsPrefix(o.out, s.out));
    }
}

/*
 * Flipped bits anywhere in the data: a clean failure or some output, never
 * a crash or a stray read (the sanitizers watch), and a failing call
 * leaves the record as it was.
 */

TEST(LzmaDecode, FlippedBitsFailCleanly)
{
    std::mt19937 rng(1234);
    int failures = 0;
    for (const char *name : {"text_4k", "mixed_lc0_lp4_pb4", "raw_random_64k"}) {
	const Stream &s = FindStream(name);
	for (int round = 0; round < 40; round++) {
	    Bytes data = s.data;
	    int flips = 1 + round % 3;
	    for (int i = 0; i < flips; i++) {
		std::size_t at = 5 + rng() % (data.size() - 5);
		data[at] ^= (unsigned char) (1u << (rng() % 8));
	    }
	    SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
	    Decoder dec;
	    Outcome o = DecodeMember(&dec.d, data, s.out.size(), round % 2 ? 1000 : 1u << 30,
		    round % 2 ? 777 : 1u << 30);
	    EXPECT_EQ(o.fault, "");
	    EXPECT_LE(o.out.size(), s.out.size());
	    failures += o.result == LZMA_DECODER_ERROR;
	}
    }
    EXPECT_GT(failures, 0);
}

} // namespace
