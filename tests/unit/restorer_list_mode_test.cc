// The lines of unvorn -l, in gzip -l's columns.
#include <gtest/gtest.h>

#include "restorer/report.h"

// Checks the heading, entry and total lines as whole strings, so a shifted column fails as surely
// as a wrong figure.
TEST(ListMode, HeadingLinesAndTotalLineUp) {
  EXPECT_EQ(list_heading(), "           squeezed            restored  ratio date       time     name\n");
  ListedFile f;
  f.squeezed = 34;
  f.restored = 1000;
  f.has_stamp = true;
  f.date = 0x0A21;  // 1985-01-01
  f.time = 0x6000;  // 12:00:00
  EXPECT_EQ(list_line(f, "A.TXT"), "                 34                1000  96.6% 1985-01-01 12:00:00 A.TXT\n");
  // Larger than its input; no stamp; an empty file has ratio 0.
  ListedFile g;
  g.squeezed = 20;
  g.restored = 12;
  // The ratio is the share saved of the restored size: (12 - 20) / 12 gives -66.7%, as 966 / 1000
  // gave 96.6% above.
  EXPECT_EQ(list_line(g, "b"), "                 20                  12 -66.7% ---------- -------- b\n");
  ListedFile e;
  e.squeezed = 20;
  EXPECT_EQ(list_line(e, "e"), "                 20                   0   0.0% ---------- -------- e\n");
  EXPECT_EQ(list_total(54, 1012), "                 54                1012  94.7% (totals)\n");
}

TEST(ListMode, StampFieldsComeFromTheWordsAsStored) {
  ListedFile f;
  f.has_stamp = true;
  // 0x585D splits into 44 years after 1980, month 2 and day 29; 0xBF7D into 23, 59 and 29
  // two-second steps, hence 58.
  f.date = 0x585D;  // 2024-02-29
  f.time = 0xBF7D;  // 23:59:58
  f.restored = 1;
  f.squeezed = 1;
  EXPECT_EQ(list_line(f, "x"), "                  1                   1   0.0% 2024-02-29 23:59:58 x\n");
}
