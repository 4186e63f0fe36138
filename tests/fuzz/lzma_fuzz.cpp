/*
 * lzma_fuzz.cpp --
 *
 *	libFuzzer target for the LZMA decoder over arbitrary member data.
 *	The first two bytes choose the input and output stretch sizes; the
 *	rest is the member data. Each input is decoded twice, in one call
 *	and in stretches, up to a size limit that also caps the dictionary as
 *	the member channel does: neither may crash or read outside its
 *	buffers, and both must agree, since the decoder's output cannot
 *	depend on where the buffers end.
 */

#include "archivefs/lzma.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kOutputLimit = 256 << 10;

struct Result {
    int rc = 0;
    bool ended = false;
    std::vector<unsigned char> out;
};

Result
Decode(const unsigned char *data, std::size_t size, std::size_t inChunk,
    std::size_t outChunk)
{
    Result r;
    r.out.resize(kOutputLimit);
    LzmaDecoder d;
    LzmaDecoderInit(&d);
    d.memberSize = kOutputLimit;
    std::size_t fed = 0, produced = 0;
    while (produced < kOutputLimit) {
	if (d.availOut == 0) {
	    std::size_t n = kOutputLimit - produced;
	    d.nextOut = r.out.data() + produced;
	    d.availOut = (uint32_t) (n < outChunk ? n : outChunk);
	}
	if (d.availIn == 0 && fed < size) {
	    std::size_t n = size - fed;
	    d.nextIn = data + fed;
	    d.availIn = (uint32_t) (n < inChunk ? n : inChunk);
	    fed += d.availIn;
	}
	uint32_t before = d.availOut;
	r.rc = LzmaDecode(&d);
	if (r.rc != LZMA_DECODER_OK) {
	    if (r.rc == LZMA_DECODER_ERROR && LzmaDecode(&d) != LZMA_DECODER_ERROR) {
		std::abort();		/* failure must be sticky */
	    }
	    break;
	}
	produced += before - d.availOut;
	if (d.len == -1) {
	    r.ended = true;
	    if (LzmaDecode(&d) != LZMA_DECODER_END) {
		std::abort();
	    }
	    break;
	}
	if (d.availOut != 0 && fed == size) {
	    break;		/* stopped for input, and there is no more */
	}
    }
    r.out.resize(produced);
    LzmaDecoderFree(&d);
    return r;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2) {
	return 0;
    }
    std::size_t inChunk = 1 + data[0] % 64;
    std::size_t outChunk = 1 + (std::size_t) data[1] * 37;
    data += 2;
    size -= 2;

    Result whole = Decode(data, size, size ? size : 1, kOutputLimit);
    Result parts = Decode(data, size, inChunk, outChunk);
    if (whole.rc != parts.rc || whole.ended != parts.ended
	    || (whole.rc == LZMA_DECODER_OK && whole.out != parts.out)) {
	std::abort();
    }
    return 0;
}
