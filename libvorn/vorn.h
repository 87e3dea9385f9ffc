/* libvorn: squeezed files, the format of vorn, type and unvorn, as a C library.
 *
 * A squeezed file ("member") is a header (magic 76 FF, a 16-bit checksum of
 * the restored bytes, the stored name, a decode tree), a Huffman code stream
 * over a run-length pre-coding of the bytes, and an 8-byte stamp trailer
 * holding DOS's packed date and time words. Several members may follow one
 * another in one stream.
 *
 * Every call works on the caller's data only: there is no state outside a
 * call but in the contexts a caller makes, so any function may run on many
 * threads at once on different data and contexts. No call prints, exits,
 * raises a signal or keeps memory past its return but in a context.
 * Damaged or hostile input gives a status, never a crash or a hang.
 *
 * Usable from C99 and C++. Link with `pkg-config --cflags --libs vorn`, or
 * find_package(vorn) and the target vorn::vorn in CMake. See vorn(3).
 */
#ifndef VORN_H
#define VORN_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

/* The library's version: vorn_version() says "MAJOR.MINOR", the minor in two digits. */
#define VORN_VERSION_MAJOR 2
#define VORN_VERSION_MINOR 1 /* vorn_version() says "2.01" */

/* The numbers are fixed: new statuses are only ever added at the end. */
typedef enum vorn_status {
  VORN_OK = 0,
  VORN_NOT_SQUEEZED = 1,     /* the input does not begin with a squeezed file */
  VORN_DAMAGED = 2,          /* header, tree, code stream, checksum or a cut-short member */
  VORN_OUTPUT_TOO_SMALL = 3, /* the output buffer cannot hold the result */
  VORN_BAD_ARGUMENT = 4,     /* a null pointer where data is needed, an unusable name */
  VORN_NO_MEMORY = 5,
  VORN_IO_ERROR = 6,      /* a read or write failed (errno says why), or the sink refused */
  VORN_TRAILING_DATA = 7, /* every member was restored, but data that is none follows them */
  VORN_INPUT_CHANGED = 8, /* the input changed while it was squeezed; what was written is no squeezed file */
  VORN_MEMBER_END = 9,    /* a member is restored and checked; vorn_restorer_member() tells which */
  VORN_END = 10           /* end_of_input: the input ended after a member or its padding */
} vorn_status;

/* DOS's packed words: date = (year - 1980) << 9 | month << 5 | day,
 * time = hours << 11 | minutes << 5 | seconds / 2. */
typedef struct vorn_stamp {
  uint16_t date, time;
} vorn_stamp;

/* What a restore or an inspection found of one member. */
typedef struct vorn_member {
  char name[256];         /* the stored name's bytes, NUL-terminated */
  uint16_t checksum;      /* as stored in the header */
  int has_stamp;          /* 1 when a sound stamp trailer with a valid date and time was read */
  vorn_stamp stamp;       /* valid when has_stamp is 1, else zero */
  size_t squeezed_size;   /* input bytes this member took, its trailer included */
  uint64_t restored_size; /* bytes restored */
} vorn_member;

/* Receives restored bytes in order, a piece at a time (never the whole
 * member at once); returns 0 to go on, anything else to stop the restore,
 * which then answers VORN_IO_ERROR. */
typedef int (*vorn_sink)(void *context, const void *bytes, size_t size);

/* Told of each member's header (name and checksum filled, sizes 0, no
 * stamp yet) before its bytes reach the sink; returns 0 to go on, anything
 * else to stop the stream, which then answers VORN_IO_ERROR. */
typedef int (*vorn_member_callback)(void *context, const vorn_member *member);

/* The library's version, "MAJOR.MINOR" as the programs' --version says it. */
VORN_API const char *vorn_version(void);

/* A short English text for a status; never NULL, also for unknown values. */
VORN_API const char *vorn_status_text(vorn_status status);

/* The most bytes that vorn_squeeze can write for an input of input_size
 * bytes under a stored name of name_length bytes: 4 * input_size +
 * name_length + 1041; SIZE_MAX where that does not fit in a size_t. */
VORN_API size_t vorn_squeeze_bound(size_t input_size, size_t name_length);

/* Squeezes input_size bytes at input into output: exactly the bytes that
 * `vorn -` writes for the same file under the stored name `name` and the
 * stamp. The name is stored as given: 1 to 127 bytes, NUL-terminated, no
 * drive or folder is removed and no extension changed (that is vorn's
 * command line). A NULL stamp stores zero date and time words, as vorn
 * does when a file's stamp cannot be read: "no time stored", which a
 * restore reports as no stamp (has_stamp 0). *output_size is set to the
 * bytes written, or on VORN_OUTPUT_TOO_SMALL to the bytes needed.
 * input may be NULL only when input_size is 0. */
VORN_API vorn_status vorn_squeeze(const void *input, size_t input_size, const char *name, const vorn_stamp *stamp,
                                  void *output, size_t output_capacity, size_t *output_size);

/* Squeezes what input_fd reads, to its end, onto output_fd. A seekable
 * input is read twice from its current offset, as vorn reads a file; a
 * pipe is held in memory up to a few MiB, then in an unnamed temporary
 * file, so memory stays bounded. The bytes are vorn_squeeze's. Neither
 * descriptor is closed. An input whose bytes or size are not the same in
 * the second reading as in the first answers VORN_INPUT_CHANGED (what was
 * written by then is no sound squeezed file). An output that is a pipe or
 * socket whose reader has gone answers VORN_IO_ERROR with errno EPIPE; the
 * SIGPIPE is taken on the calling thread (blocked there during the call)
 * and never reaches the process, whose SIGPIPE disposition is untouched. */
VORN_API vorn_status vorn_squeeze_fd(int input_fd, int output_fd, const char *name, const vorn_stamp *stamp);

/* vorn_squeeze and vorn_squeeze_fd on up to `threads` threads, which the
 * call starts for itself and has ended again before it returns; 0 asks for
 * every CPU the process may run on (its affinity mask, capped by a positive
 * VORN_THREADS in the environment), 1 is the plain call. An input of 4 MiB
 * or more is shared among them in chunks of 256 KiB; a smaller one, or a
 * pipe held in memory, is squeezed on the caller's thread alone. At most 64
 * threads are started, and no more than the input has chunks, whatever
 * `threads` asks. Memory is bounded by that count, never by the input's
 * size: less than 1 MiB per thread beside the plain call's. A thread the host
 * refuses (a process limit) leaves its part to the others, or to the
 * caller's thread. The bytes written are the plain call's, on any number of
 * threads. */
VORN_API vorn_status vorn_squeeze_threads(const void *input, size_t input_size, const char *name,
                                          const vorn_stamp *stamp, void *output, size_t output_capacity,
                                          size_t *output_size, unsigned threads);
VORN_API vorn_status vorn_squeeze_fd_threads(int input_fd, int output_fd, const char *name, const vorn_stamp *stamp,
                                             unsigned threads);

/* Reads the header of the member at input (name and checksum), nothing
 * more; the sizes and the stamp stay 0. VORN_NOT_SQUEEZED for other data,
 * VORN_DAMAGED for a header cut short or holding a bad tree. */
VORN_API vorn_status vorn_inspect(const void *input, size_t input_size, vorn_member *member);

/* Restores the first member at input with every check that unvorn makes
 * (tree, code stream, end symbol, checksum) and sends its bytes to sink.
 * member (which may be NULL) is filled; its squeezed_size tells where the
 * next member begins, also when a checksum mismatch answers VORN_DAMAGED.
 * The trailer: when nothing follows the code stream, or the next byte
 * begins a squeezed file (0x76), there is none (has_stamp 0, no error);
 * otherwise the next 8 bytes (or all that are left) are the trailer, sound
 * or not (has_stamp says which). */
VORN_API vorn_status vorn_restore(const void *input, size_t input_size, vorn_sink sink, void *context,
                                  vorn_member *member);

/* vorn_restore from a descriptor, with memory flat in the member's size.
 * On a seekable descriptor the offset is left at the member's end, so the
 * next call reads the next member; on a pipe the bytes read past the end
 * (at most 8) are lost, so use vorn_restore_stream_fd there. */
VORN_API vorn_status vorn_restore_fd(int input_fd, vorn_sink sink, void *context, vorn_member *member);

/* vorn_restore_fd decoding on up to `threads` threads at once (0: the
 * CPUs the process may run on, at most VORN_THREADS where that is set; 1:
 * as vorn_restore_fd); at most 64, and no more than the code stream has
 * chunks of 128 KiB. Only a large member of a regular file is decoded on
 * several threads; the bytes, the pieces they reach the sink in, the
 * statuses and the offset left are those of vorn_restore_fd in every case,
 * damaged input and a sink that stops included. Memory stays flat in the
 * member's size: a few hundred KiB per thread. */
VORN_API vorn_status vorn_restore_fd_threads(int input_fd, vorn_sink sink, void *context, vorn_member *member,
                                             unsigned threads);

/* Restores every member that input_fd reads, a pipe included, to its end.
 * Each member's header goes to on_member (which may be NULL) before its
 * bytes go to sink. NUL and 0x1A bytes after the last member are padding
 * and ignored; other bytes there that begin no member answer
 * VORN_TRAILING_DATA once every member before them was restored (unvorn
 * warns "trailing garbage ignored" there). A stream whose first bytes are
 * no member answers VORN_NOT_SQUEEZED. *members (which may be NULL) counts
 * the members restored in full. The first failure ends the stream. */
VORN_API vorn_status vorn_restore_stream_fd(int input_fd, vorn_member_callback on_member, vorn_sink sink, void *context,
                                            size_t *members);

/* vorn_restore into the caller's buffer, as zlib's uncompress: the first
 * member at input, with every check unvorn makes. *output_size is set to
 * the bytes restored; on VORN_OUTPUT_TOO_SMALL (output holds the first
 * output_capacity of them) to the bytes the member restores to. member
 * (which may be NULL) is filled as vorn_restore fills it. */
VORN_API vorn_status vorn_restore_into(const void *input, size_t input_size, void *output, size_t output_capacity,
                                       size_t *output_size, vorn_member *member);

/* A push restorer: a stream of members fed in pieces of any size (a
 * network stream, an archive reader, a file object), restored into the
 * caller's buffer a step at a time, as zlib's inflate. Its memory is fixed
 * (at most 256 KiB) whatever the members' sizes; one restorer serves any
 * number of streams one after another (vorn_restorer_reset), and different
 * restorers may run on different threads at once. The checks are unvorn's.
 *
 * A step uses what it can of in[0..in_size) (*in_used) and writes at most
 * out_capacity bytes to out (*out_made); end_of_input (1) says the input
 * ends with in[in_size - 1]. Whatever the split of the input and of the
 * room (from 1 byte up), the bytes, the answers, the reasons and the
 * members' details are those of one step over the whole input. A step
 * answers:
 *   VORN_OK            call again with the rest of the input and/or more
 *                      room; when all input was used and end_of_input is
 *                      0, it needs more input.
 *   VORN_MEMBER_END    a member's last byte has been written, its checksum
 *                      and trailer checked; vorn_restorer_member() tells
 *                      which until the next step, which begins the next
 *                      member. *in_used stops at the member's end.
 *   VORN_END           end_of_input was given, everything was used, and the
 *                      input ended right after a member or after padding
 *                      (NUL or 0x1A bytes).
 *   VORN_TRAILING_DATA after a member, bytes that are neither padding nor a
 *                      member's start (padding ends the stream: a member
 *                      after it is trailing data); *in_used stops at them,
 *                      but for a lone 0x76 that ended an earlier step's
 *                      input, which that step counted.
 *   VORN_NOT_SQUEEZED  the input does not begin with a member.
 *   VORN_DAMAGED       header, tree, code stream or checksum, or the input
 *                      ended inside a member's code stream.
 *   VORN_BAD_ARGUMENT  a NULL restorer or counter, or a NULL buffer with a
 *                      size above 0; the restorer stands where it stood.
 * After any other answer but VORN_OK and VORN_MEMBER_END the restorer
 * answers the same, using nothing, until reset. A missing, cut or unsound
 * stamp trailer is no error, as in vorn_restore: the member ends with
 * has_stamp 0; so does a member whose stamp words are all zero. */
typedef struct vorn_restorer vorn_restorer;
VORN_API vorn_restorer *vorn_restorer_new(void);     /* NULL: no memory */
VORN_API void vorn_restorer_free(vorn_restorer *r);  /* NULL is fine */
VORN_API void vorn_restorer_reset(vorn_restorer *r); /* as new, memory kept */
VORN_API vorn_status vorn_restorer_step(vorn_restorer *r, const void *in, size_t in_size, size_t *in_used, void *out,
                                        size_t out_capacity, size_t *out_made, int end_of_input);
/* The member being restored (name and checksum once its header is read),
 * or the one just ended; sizes and stamp are final at VORN_MEMBER_END and
 * after a checksum mismatch. NULL only for a NULL restorer. */
VORN_API const vorn_member *vorn_restorer_member(const vorn_restorer *r);
/* Why the restorer stopped, in unvorn's words ("truncated code stream",
 * "checksum mismatch: stored 0x1234, restored 0x5678", ...); never NULL,
 * "" while there is no reason. After VORN_MEMBER_END, until the next step,
 * the warning unvorn gives for the member's trailer: "missing stamp
 * trailer", "damaged stamp trailer" or "invalid date in the stamp
 * trailer"; "" for a sound trailer and for all-zero words (no time stored,
 * which unvorn restores silently), so a caller tells the two apart where
 * has_stamp is 0 for both. */
VORN_API const char *vorn_restorer_reason(const vorn_restorer *r);

/* The stored name as a host shows it, in UTF-8, NUL-terminated: a name
 * that is valid UTF-8 as it is, any other as code page 437 (DOS's own).
 * Returns the length needed without the NUL; writes at most capacity bytes
 * (nothing when capacity is 0), so a result >= capacity means cut short. */
VORN_API size_t vorn_name_to_utf8(const char *stored, char *output, size_t capacity);

/* ---- A squeeze context, and the host's rules as calls ---- */

/* A squeeze context: vorn_squeeze's work tables (a few hundred KiB),
 * allocated once and reused by every squeeze through it, so many small
 * inputs cost no allocation each. One context serves one thread at a time;
 * give each thread its own. */
typedef struct vorn_squeezer vorn_squeezer;

/* A new context; NULL when there is no memory for it. */
VORN_API vorn_squeezer *vorn_squeezer_new(void);

/* Frees a context; NULL is fine. */
VORN_API void vorn_squeezer_free(vorn_squeezer *s);

/* vorn_squeeze through the context: the same arguments, bytes, sizes and
 * statuses, without an allocation of its own. VORN_BAD_ARGUMENT for a NULL
 * context. */
VORN_API vorn_status vorn_squeezer_squeeze(vorn_squeezer *s, const void *input, size_t input_size, const char *name,
                                           const vorn_stamp *stamp, void *output, size_t output_capacity,
                                           size_t *output_size);

/* The stamp words of an instant in local time, as vorn stores a file's
 * modification time (seconds rounded down to an even number).
 * VORN_BAD_ARGUMENT for a NULL stamp, or an instant outside 1980 to 2107. */
VORN_API vorn_status vorn_stamp_from_time(time_t t, vorn_stamp *stamp);

/* The instant in local time that stamp words stand for, as unvorn sets a
 * restored file's time. VORN_BAD_ARGUMENT for a NULL pointer and for words
 * that are no date and time (a month of 0 or above 12, a day its month
 * lacks, past 23:59:58), all-zero words among them. */
VORN_API vorn_status vorn_stamp_to_time(const vorn_stamp *stamp, time_t *t);

/* The names below answer their length without the NUL. The name and its
 * NUL are written only where capacity is more than that length; otherwise
 * nothing is written, so a call with capacity 0 (output may then be NULL)
 * tells the size a buffer needs. */

/* The name vorn gives the squeezed file of host_name, a file name without
 * folders: the extension's second letter becomes Q (REPORT.TXT gives
 * REPORT.TQT, PROG.C PROG.CQ, README README.QQQ), the case kept. 0 where
 * vorn refuses the name as already squeezed (X.TQT, dump.sql), and for a
 * NULL or empty name. The name is taken whole: a drive prefix on vorn's
 * command line ("B:X.TXT") is no part of a host's file name. */
VORN_API size_t vorn_squeezed_name(const char *host_name, char *output, size_t capacity);

/* The host name that unvorn restores a stored name to, in UTF-8: its last
 * part (after the last / or \ and a drive prefix such as C:), a name that
 * is not UTF-8 read as code page 437. 0 where unvorn refuses it: nothing
 * left, "." or "..", or a control character (C0, DEL, C1). */
VORN_API size_t vorn_restore_name(const void *stored, size_t stored_size, char *output, size_t capacity);

/* Why unvorn refuses a stored name, in its words ("no file name stored",
 * "stored name is no file name", "control bytes in the stored name"); NULL
 * where vorn_restore_name gives a name. */
VORN_API const char *vorn_name_refusal(const void *stored, size_t stored_size);

/* A stored or host name as unvorn's messages show it: in UTF-8 as above,
 * each control character (C0, DEL, C1) a '?', so a hostile name cannot
 * send escape sequences to a terminal. 0 also for a NULL name. */
VORN_API size_t vorn_shown_name(const void *name, size_t size, char *output, size_t capacity);

/* Any text as the programs' messages may show it: its bytes as they are,
 * each control character a '?' (C0, DEL, and C1 both as the bytes 0x80 to
 * 0x9F outside a UTF-8 character and as UTF-8's C2 80 to C2 9F), as type
 * shows a stored name on a terminal. 0 also for NULL text. */
VORN_API size_t vorn_shown_text(const void *text, size_t size, char *output, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* VORN_H */
