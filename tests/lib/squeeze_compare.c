/* A user's program over libvorn: for each pair of files given, an input and
 * what `vorn -` wrote for it, squeezes the input through the library under
 * the stored name and stamp that vorn wrote, by vorn_squeeze and through one
 * squeeze context for all pairs, and checks that the bytes are vorn's and
 * that a restore gives the input back. C99, nothing but vorn.h.
 *
 *   squeeze_compare INPUT SQUEEZED [INPUT SQUEEZED ...]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorn.h>

static unsigned char *read_all(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *bytes = NULL;
  size_t used = 0, room = 0;
  if (!f) return NULL;
  for (;;) {
    if (used == room) {
      unsigned char *more;
      room = room ? 2 * room : 65536;
      more = realloc(bytes, room);
      if (!more) break;
      bytes = more;
    }
    size_t got = fread(bytes + used, 1, room - used, f);
    used += got;
    if (got == 0) break;
  }
  fclose(f);
  *size = used;
  return bytes ? bytes : malloc(1);
}

struct collected {
  unsigned char *bytes;
  size_t size, room;
};

static int collect(void *context, const void *bytes, size_t size) {
  struct collected *c = context;
  if (c->size + size > c->room) {
    size_t room = c->room ? c->room : 65536;
    unsigned char *more;
    while (room < c->size + size) room *= 2;
    more = realloc(c->bytes, room);
    if (!more) return 1;
    c->bytes = more;
    c->room = room;
  }
  memcpy(c->bytes + c->size, bytes, size);
  c->size += size;
  return 0;
}

/* Checks one pair; answers 0 when both directions agree with vorn. */
static int check(vorn_squeezer *squeezer, const char *input_path, const char *squeezed_path) {
  size_t input_size = 0, expected_size = 0, size = 0;
  unsigned char *input = read_all(input_path, &input_size);
  unsigned char *expected = read_all(squeezed_path, &expected_size);
  unsigned char *output = NULL;
  struct collected back = {NULL, 0, 0};
  vorn_member member;
  vorn_stamp stamp;
  vorn_status status;
  int failed = 1;

  if (!input || !expected || expected_size < 8) {
    fprintf(stderr, "%s: cannot read the pair\n", input_path);
    goto done;
  }
  status = vorn_inspect(expected, expected_size, &member);
  if (status != VORN_OK) {
    fprintf(stderr, "%s: inspect: %s\n", squeezed_path, vorn_status_text(status));
    goto done;
  }
  /* vorn's trailer: magic, date word, time word, check word. */
  stamp.date = (uint16_t)(expected[expected_size - 6] | expected[expected_size - 5] << 8);
  stamp.time = (uint16_t)(expected[expected_size - 4] | expected[expected_size - 3] << 8);
  output = malloc(vorn_squeeze_bound(input_size, strlen(member.name)));
  if (!output) goto done;
  status = vorn_squeeze(input, input_size, member.name, &stamp, output,
                        vorn_squeeze_bound(input_size, strlen(member.name)), &size);
  if (status != VORN_OK) {
    fprintf(stderr, "%s: squeeze: %s\n", input_path, vorn_status_text(status));
    goto done;
  }
  if (size != expected_size || memcmp(output, expected, size) != 0) {
    fprintf(stderr, "%s: %zu bytes squeezed, vorn wrote %zu other bytes\n", input_path, size, expected_size);
    goto done;
  }
  size = 0;
  status = vorn_squeezer_squeeze(squeezer, input, input_size, member.name, &stamp, output,
                                 vorn_squeeze_bound(input_size, strlen(member.name)), &size);
  if (status != VORN_OK || size != expected_size || memcmp(output, expected, size) != 0) {
    fprintf(stderr, "%s: squeeze context: %s, %zu bytes, not vorn's\n", input_path, vorn_status_text(status), size);
    goto done;
  }
  status = vorn_restore(expected, expected_size, collect, &back, &member);
  if (status != VORN_OK || back.size != input_size || (input_size && memcmp(back.bytes, input, input_size) != 0) ||
      member.squeezed_size != expected_size || member.restored_size != input_size || !member.has_stamp ||
      member.stamp.date != stamp.date || member.stamp.time != stamp.time) {
    fprintf(stderr, "%s: restore: %s, %zu bytes back\n", squeezed_path, vorn_status_text(status), back.size);
    goto done;
  }
  failed = 0;
done:
  free(input);
  free(expected);
  free(output);
  free(back.bytes);
  return failed;
}

int main(int argc, char **argv) {
  int passed = 0, failed = 0;
  vorn_squeezer *squeezer;
  if (argc < 3 || argc % 2 == 0) {
    fprintf(stderr, "usage: squeeze_compare INPUT SQUEEZED [INPUT SQUEEZED ...]\n");
    return 2;
  }
  squeezer = vorn_squeezer_new();
  if (!squeezer) {
    fprintf(stderr, "squeeze_compare: no memory for a squeeze context\n");
    return 1;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    if (check(squeezer, argv[i], argv[i + 1]) == 0)
      ++passed;
    else
      ++failed;
  }
  vorn_squeezer_free(squeezer);
  printf("squeeze_compare: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
