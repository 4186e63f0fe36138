/*
 * lzma_diff_fuzz.cpp --
 *
 *	Differential libFuzzer target: the fuzzer's bytes are compressed by
 *	liblzma (the reference encoder) as raw LZMA1, with or without end
 *	marker, under properties, dictionary size and preset chosen by the
 *	first bytes; the decoder, fed and drained in stretches also chosen by
 *	those bytes, must give back exactly the same bytes.
 */

#include "archivefs/lzma.h"

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kHeaderBytes = 4;

/* lc/lp/pb combinations liblzma accepts (lc + lp <= 4). */
struct Lclppb {
    uint32_t lc, lp, pb;
};
constexpr Lclppb kProperties[] = {
    {3, 0, 2}, {0, 0, 0}, {4, 0, 0}, {0, 4, 4}, {1, 3, 1}, {0, 2, 0},
    {2, 2, 4}, {3, 1, 3}, {1, 0, 4}, {4, 0, 4},
};
constexpr uint32_t kDictSizes[] = {4096, 6144, 65536, 1 << 20};

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < kHeaderBytes) {
	return 0;
    }
    const Lclppb &p = kProperties[data[0] % (sizeof(kProperties) / sizeof(kProperties[0]))];
    uint32_t dictSize = kDictSizes[data[1] % 4];
    uint32_t preset = (data[1] >> 2) % 10;
    bool endMarker = (data[1] >> 6) & 1;
    std::size_t inChunk = 1 + data[2] % 97;
    std::size_t outChunk = 1 + (std::size_t) data[3] * 13;
    const uint8_t *plain = data + kHeaderBytes;
    std::size_t plainSize = size - kHeaderBytes;

    lzma_options_lzma opts;
    if (lzma_lzma_preset(&opts, preset)) {
	std::abort();
    }
    opts.dict_size = dictSize;
    opts.lc = p.lc;
    opts.lp = p.lp;
    opts.pb = p.pb;
    opts.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    opts.ext_size_low = (uint32_t) plainSize;
    opts.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opts},
	{LZMA_VLI_UNKNOWN, nullptr}};

    /* The member framing: properties byte, dictionary size, raw data. */
    std::vector<unsigned char> member(5 + plainSize + plainSize / 2 + 1024);
    member[0] = (unsigned char) ((p.pb * 5 + p.lp) * 9 + p.lc);
    for (int i = 0; i < 4; i++) {
	member[1 + i] = (unsigned char) (dictSize >> (8 * i));
    }
    std::size_t pos = 5;
    if (lzma_raw_buffer_encode(filters, nullptr, plain, plainSize,
	    member.data(), &pos, member.size()) != LZMA_OK) {
	std::abort();
    }
    member.resize(pos);

    LzmaDecoder d;
    LzmaDecoderInit(&d);
    d.memberSize = plainSize;
    std::vector<unsigned char> out(plainSize + 1);
    std::size_t fed = 0, produced = 0;
    while (produced < plainSize) {
	if (d.availOut == 0) {
	    std::size_t n = plainSize - produced;
	    d.nextOut = out.data() + produced;
	    d.availOut = (uint32_t) (n < outChunk ? n : outChunk);
	}
	if (d.availIn == 0 && fed < member.size()) {
	    std::size_t n = member.size() - fed;
	    d.nextIn = member.data() + fed;
	    d.availIn = (uint32_t) (n < inChunk ? n : inChunk);
	    fed += d.availIn;
	}
	uint32_t before = d.availOut;
	if (LzmaDecode(&d) != LZMA_DECODER_OK || d.len == -1) {
	    std::abort();
	}
	produced += before - d.availOut;
	if (d.availOut != 0 && fed == member.size()) {
	    std::abort();		/* ran out of input early */
	}
    }
    if (std::memcmp(out.data(), plain, plainSize) != 0) {
	std::abort();
    }

    /* With an end marker, one more call with room to spare finds it. */
    if (endMarker) {
	unsigned char extra;
	d.nextOut = &extra;
	d.availOut = 1;
	d.nextIn = member.data() + fed - d.availIn;
	d.availIn += (uint32_t) (member.size() - fed);	/* the rest follows */
	if (LzmaDecode(&d) != LZMA_DECODER_OK || d.len != -1 || d.availOut != 1
		|| LzmaDecode(&d) != LZMA_DECODER_END) {
	    std::abort();
	}
    } else if (plainSize > 0 && (d.availIn != 0 || fed != member.size())) {
	std::abort();			/* every byte of the stream is used */
    }
    LzmaDecoderFree(&d);
    return 0;
}
