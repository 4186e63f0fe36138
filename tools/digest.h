/*
 * digest.h --
 *
 *	What other components call of the digest and zlib commands: their
 *	init procedures, and the SHA-1 and MD5 digest stages (used by the
 *	unit tests and the benchmark as well as by the commands).
 */

#ifndef CAPSULE_TOOLS_DIGEST_H
#define CAPSULE_TOOLS_DIGEST_H

#include <tcl.h>

#include <cstddef>
#include <cstdint>

/* Running state of one SHA-1 digest. */
struct Sha1Context {
    std::uint32_t state[5];	/* Chaining value H0 to H4. */
    std::uint32_t countLow;	/* Message bits fed so far, low word. */
    std::uint32_t countHigh;	/* High word (the count runs modulo 2^64). */
    unsigned char buffer[64];	/* Bytes of the incomplete block. */
};

void	Sha1Init(Sha1Context *context);
void	Sha1Update(Sha1Context *context, const unsigned char *data,
	    std::uint32_t length);
/* Writes the 20-byte digest and clears the whole context. */
void	Sha1Final(Sha1Context *context, unsigned char digest[20]);

/*
 * The SHA-1 compression of count consecutive 64-byte blocks. Sha1Update
 * runs the path on the x86 SHA instructions where the CPU has them, else
 * the portable path; both are reachable here so that each can be tested.
 */
typedef void Sha1CompressProc(std::uint32_t state[5],
	const unsigned char *blocks, std::size_t count);
void	Sha1CompressPortable(std::uint32_t state[5],
	    const unsigned char *blocks, std::size_t count);
/* The SHA-instruction path, or NULL where the build or the CPU lacks it. */
Sha1CompressProc *Sha1ShaExtPath();

/* Running state of one MD5 digest. */
struct Md5Context {
    std::uint32_t state[4];	/* Chaining value A, B, C, D. */
    std::uint32_t countLow;	/* Message bits fed so far, low word. */
    std::uint32_t countHigh;	/* High word (the count runs modulo 2^64). */
    unsigned char buffer[64];	/* Bytes of the incomplete block. */
};

void	Md5Init(Md5Context *context);
void	Md5Update(Md5Context *context, const unsigned char *data,
	    std::uint32_t length);
/* Writes the 16-byte digest; leaves the padded context behind. */
void	Md5Final(unsigned char digest[16], Md5Context *context);

/* Create `sha1` (and a fresh process-wide context table) and `md5`. */
int	Sha1CmdInit(Tcl_Interp *interp);
int	Md5CmdInit(Tcl_Interp *interp);
/* Creates `zlibdata` and provides its package. */
int	ZlibPkgInit(Tcl_Interp *interp);

#endif /* CAPSULE_TOOLS_DIGEST_H */
