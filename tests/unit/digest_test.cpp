/*
 * digest_test.cpp --
 *
 *	The SHA-1 and MD5 digest stages: the published test vectors, input
 *	split at every point against the unsplit digest (the partial-block
 *	buffering), and the 64-bit bit count.
 */

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/digest.h"

namespace {

std::string
Hex(const unsigned char *bytes, std::size_t n)
{
    std::string out;
    char two[3];

    for (std::size_t i = 0; i < n; i++) {
	std::snprintf(two, sizeof(two), "%02x", bytes[i]);
	out += two;
    }
    return out;
}

const unsigned char *
Bytes(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

/* Digest of the pieces [0, cut) and [cut, n), each piece fed in steps. */
std::string
Sha1Pieces(const std::string &m, std::size_t cut, std::size_t step)
{
    Sha1Context ctx;
    unsigned char digest[20];

    Sha1Init(&ctx);
    for (std::size_t at = 0; at < cut; at += step) {
	Sha1Update(&ctx, Bytes(m) + at, (std::uint32_t) std::min(step, cut - at));
    }
    Sha1Update(&ctx, Bytes(m) + cut, (std::uint32_t) (m.size() - cut));
    Sha1Final(&ctx, digest);
    return Hex(digest, 20);
}

std::string
Md5Pieces(const std::string &m, std::size_t cut, std::size_t step)
{
    Md5Context ctx;
    unsigned char digest[16];

    Md5Init(&ctx);
    for (std::size_t at = 0; at < cut; at += step) {
	Md5Update(&ctx, Bytes(m) + at, (std::uint32_t) std::min(step, cut - at));
    }
    Md5Update(&ctx, Bytes(m) + cut, (std::uint32_t) (m.size() - cut));
    Md5Final(digest, &ctx);
    return Hex(digest, 16);
}

struct Vector {
    std::string message;
    const char *digest;
};

/* The FIPS 180-1 test vectors. */
const std::vector<Vector> &
Sha1Vectors()
{
    static const std::vector<Vector> vectors = {
	{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
	{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
	{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
	    "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
	{std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return vectors;
}

TEST(Sha1, Fips180Vectors)
{
    for (const Vector &v : Sha1Vectors()) {
	EXPECT_EQ(Sha1Pieces(v.message, 0, 1), v.digest) << v.message.size();
	/* The million a's again, fed in odd-sized pieces. */
	EXPECT_EQ(Sha1Pieces(v.message, v.message.size(), 999), v.digest);
    }
}

/*
 * The digest of m computed by one compression path alone: the message is
 * padded here and all its blocks compressed in one call.
 */
std::string
Sha1WithPath(Sha1CompressProc *compress, const std::string &m)
{
    std::vector<unsigned char> padded(m.begin(), m.end());
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) {
	padded.push_back(0);
    }
    std::uint64_t bits = (std::uint64_t) m.size() * 8;
    for (int i = 7; i >= 0; i--) {
	padded.push_back((unsigned char) (bits >> (8 * i)));
    }
    std::uint32_t state[5] = {
	0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u
    };
    compress(state, padded.data(), padded.size() / 64);
    unsigned char digest[20];
    for (int i = 0; i < 20; i++) {
	digest[i] = (unsigned char) (state[i / 4] >> (24 - 8 * (i % 4)));
    }
    return Hex(digest, 20);
}

/*
 * Both compression paths on the published vectors, and against each
 * other on random states and block runs of every length up to 17 (the
 * SHA-instruction path keeps the chaining value in registers across
 * blocks). Where the CPU lacks the SHA instructions only the portable
 * path runs, and the test says it skipped the other.
 */
TEST(Sha1, PortableAndShaInstructionPathsAgree)
{
    Sha1CompressProc *shaExt = Sha1ShaExtPath();
    for (const Vector &v : Sha1Vectors()) {
	EXPECT_EQ(Sha1WithPath(Sha1CompressPortable, v.message), v.digest)
		<< v.message.size();
	if (shaExt != nullptr) {
	    EXPECT_EQ(Sha1WithPath(shaExt, v.message), v.digest)
		    << v.message.size();
	}
    }
    if (shaExt == nullptr) {
	GTEST_SKIP() << "this CPU has no SHA instructions";
    }

    std::mt19937 rng(180);
    std::vector<unsigned char> blocks(17 * 64);
    for (std::size_t count = 1; count <= 17; count++) {
	for (int round = 0; round < 20; round++) {
	    std::uint32_t a[5], b[5];
	    for (int i = 0; i < 5; i++) {
		a[i] = b[i] = (std::uint32_t) rng();
	    }
	    for (unsigned char &byte : blocks) {
		byte = (unsigned char) rng();
	    }
	    Sha1CompressPortable(a, blocks.data(), count);
	    shaExt(b, blocks.data(), count);
	    ASSERT_EQ(std::vector<std::uint32_t>(a, a + 5),
		    std::vector<std::uint32_t>(b, b + 5)) << count;
	}
    }
}

TEST(Md5, Rfc1321Vectors)
{
    const std::vector<Vector> vectors = {
	{"", "d41d8cd98f00b204e9800998ecf8427e"},
	{"a", "0cc175b9c0f1b6a831c399e269772661"},
	{"abc", "900150983cd24fb0d6963f7d28e17f72"},
	{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
	{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
	    "d174ab98d277d9f5a5611c2c9f419d9f"},
	{"1234567890123456789012345678901234567890"
	    "1234567890123456789012345678901234567890",
	    "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Vector &v : vectors) {
	EXPECT_EQ(Md5Pieces(v.message, 0, 1), v.digest) << v.message;
	EXPECT_EQ(Md5Pieces(v.message, v.message.size(), 7), v.digest);
    }
}

TEST(Digest, EverySplitPointGivesTheUnsplitDigest)
{
    std::string m;
    for (int i = 0; i < 200; i++) {
	m += (char) (i * 37 + 11);
    }
    const std::string sha1 = Sha1Pieces(m, 0, 1);
    const std::string md5 = Md5Pieces(m, 0, 1);
    for (std::size_t cut = 0; cut <= m.size(); cut++) {
	for (std::size_t step : {1u, 13u, 64u, 65u}) {
	    ASSERT_EQ(Sha1Pieces(m, cut, step), sha1) << cut << " " << step;
	    ASSERT_EQ(Md5Pieces(m, cut, step), md5) << cut << " " << step;
	}
    }
}

TEST(Digest, BitCountCarriesIntoTheHighWord)
{
    const unsigned char block[64] = {0};
    Sha1Context sha;
    Md5Context md5;

    Sha1Init(&sha);
    Md5Init(&md5);
    sha.countLow = md5.countLow = 0xFFFFFE00u;	/* 64 bytes short of 2^32 bits */
    Sha1Update(&sha, block, 64);
    Md5Update(&md5, block, 64);
    EXPECT_EQ(sha.countLow, 0u);
    EXPECT_EQ(sha.countHigh, 1u);
    EXPECT_EQ(md5.countLow, 0u);
    EXPECT_EQ(md5.countHigh, 1u);
}

TEST(Sha1, FinalClearsTheContext)
{
    Sha1Context ctx;
    unsigned char digest[20];

    Sha1Init(&ctx);
    Sha1Update(&ctx, Bytes("abc"), 3);
    Sha1Final(&ctx, digest);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&ctx);
    EXPECT_EQ(std::vector<unsigned char>(p, p + sizeof(ctx)),
	    std::vector<unsigned char>(sizeof(ctx), 0));
}

} // namespace
