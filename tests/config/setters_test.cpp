/*
 * Checks the argument rules of the public setters on configurations without a profile: ranges,
 * flags, ordering, text content and list sizes. Most tests are tables of calls with the code and
 * full message each must return, and the helpers build the message forms that recur. Where several
 * arguments are wrong at once, the expected message also fixes which check comes first. The last
 * two tests look at stored state, after lists are reset and after one kind of sample format
 * replaces another.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/config/test_config.h"

namespace velzo::test {
namespace {

// The value is passed as text because the message shows it as printed, which for a float or NaN
// differs from the literal in the call.
std::string outOfRange(const std::string& name, const char* value, const char* bounds) {
  return "Parameter '" + name + "' has value " + value + " but value in range (" + bounds +
         ") was expected.";
}

std::string notAFlag(const std::string& name) {
  return "Parameter '" + name + "' has value 2 but value 0 (false) or 1 (true) was expected.";
}

// Rows with two faults fix the order of checks: a bad tile origin is reported before the tile
// width of -1, and a codeblock width of 2 before the height of 3. Codeblock sides go through
// several steps: 0 to 1024, then power of two, then at least 4, then an area of at most 4096. So 4
// x 1024 passes, while 3 fails as no power of two and 2 only as too small.
TEST(Setters, RefuseBadImageAndCodingArguments) {
  TestConfig cfg;
  expectCalls({
      {CFG(set_size, 0, 0), 1002, outOfRange("img_size_x", "0", "1, 2147483647")},
      {CFG(set_size_and_origin, 1, -1, 0, 0), 1002,
       outOfRange("img_size_y", "-1", "1, 2147483647")},
      {CFG(set_size_and_origin, 0, 0, 5, 0), 1002,
       "Image origin other than 0,0 is not supported yet."},
      {CFG(set_tile_size, -1, 256), 1002, outOfRange("tile_size_x", "-1", "0, 2147483647")},
      {CFG(set_tile_size, 0, 256), 1002,
       "To disable division into tiles use 0 for both tile_size_x and tile_size_y."},
      {CFG(set_tile_size_and_origin, -1, 0, 0, 1), 1002,
       "Tile origin other than 0,0 is not supported yet."},
      {CFG(set_samples_format_type, 0), 1003, "Unknown sample format type 0"},
      {CFG(set_samples_format_type, 33), 1003, "Unknown sample format type 33"},
      {CFG(set_lossless, 2), 1002, notAFlag("lossless")},
      {CFG(set_mct, 2), 1002, notAFlag("mct")},
      {CFG(set_resolutions, 12), 1002, outOfRange("res_count", "12", "1, 11")},
      {CFG(set_bit_depth, -1), 1002, outOfRange("bit_depth", "-1", "0, 32")},
      {CFG(set_guard_bits, 8), 1002, outOfRange("guard_bits", "8", "0, 7")},
      {CFG(set_precinct_size, 32768, 1)},
      {CFG(set_precinct_size, 32769, 1), 1002, outOfRange("precinct_size_x", "32769", "0, 32768")},
      {CFG(set_precinct_size, 3, 0), 1002, "Precinct width must be power of two."},
      {CFG(set_precinct_size, 4, 0), 1002, "Precinct height must be power of two."},
      {CFG(set_codeblock_size, 4, 1024)},
      {CFG(set_codeblock_size, 4, 2048), 1002, outOfRange("codeblock_size_y", "2048", "0, 1024")},
      {CFG(set_codeblock_size, 3, 4), 1002, "Codeblock width must be power of two."},
      {CFG(set_codeblock_size, 2, 3), 1002, "Codeblock width must be in range (4, 1024)."},
      {CFG(set_codeblock_size, 4, 2), 1002, "Codeblock height must be in range (4, 1024)."},
      {CFG(set_codeblock_size, 128, 64), 1002, "Codeblock size cannot exceed 4096."},
  });
}

TEST(Setters, RefuseBadComponentFormats) {
  using Format = velzo_j2k_enc_comp_format;
  TestConfig cfg;
  const Format good{VELZO_J2K_ENC_DATA_TYPE_8BIT, 0, 1, 1, 8, 0, 0, 1, 1};
  // Only the second of two formats is spoiled, so the #1 in the message proves that the index
  // counts from 0 and that checking goes past the first entry.
  auto withSecond = [&](int32_t Format::*field, int value) {
    Format formats[] = {good, good};
    formats[1].*field = value;
    return CFG(set_samples_format, formats, 2);
  };
  auto refusal = [](const std::string& name, const char* value, const char* expected) {
    return "Parameter '" + name + "' in component format #1 has value " + value + " but value " +
           expected + " was expected.";
  };
  // The count of 16385 must be refused before any entry is read, since only one format stands
  // behind the pointer.
  expectCalls({
      {CFG(set_samples_format, nullptr, 0), 1002,
       "Parameter 'comp_formats' has value NULL but not-NULL value was expected."},
      {CFG(set_samples_format, &good, 16385), 1002, outOfRange("comp_count", "16385", "1, 16384")},
      {withSecond(&Format::bit_depth, 0), 1002, refusal("bit_depth", "0", "in range (1, 32)")},
      {withSecond(&Format::bit_shift, 33), 1002, refusal("bit_shift", "33", "in range (0, 32)")},
      {withSecond(&Format::is_signed, 2), 1002, refusal("is_signed", "2", "0 (false) or 1 (true)")},
      {withSecond(&Format::sampling_factor_x, 0), 1002,
       refusal("sampling_factor_x", "0", "in range (1, 4)")},
      {withSecond(&Format::sampling_factor_y, 5), 1002,
       refusal("sampling_factor_y", "5", "in range (1, 4)")},
      {withSecond(&Format::data_type, 6), 1003, "Unknown data type 6"},
  });
}

// Begin and end form a half-open range, so equal values are refused as empty. Single arguments are
// checked before pairs: progression -1 is reported although component begin 5 also lies past end
// 2. Then resolutions come before layers, as the tile part with 2, 1 and 7, 7 shows. 1.1f prints
// as 1.1000000238, the nearest float. NaN must be refused too, although it compares as neither
// below 0 nor above 1.
TEST(Setters, RefuseBadCodestreamArguments) {
  TestConfig cfg;
  expectCalls({
      {CFG(add_progression_change, 0, 16384, 0, 11, 65535, 4)},
      {CFG(add_progression_change, 0, 0, 0, 1, 1, 0), 1002,
       outOfRange("comp_end", "0", "1, 16384")},
      {CFG(add_progression_change, 0, 1, 0, 1, 65536, 0), 1002,
       outOfRange("layer_end", "65536", "1, 65535")},
      {CFG(add_progression_change, 5, 2, 0, 1, 1, -1), 1002,
       "Argument 'progression' demands unknown progression order."},
      {CFG(add_progression_change, 3, 3, 1, 1, 1, 0), 1002,
       "Argument 'comp_begin' must be less than 'comp_end'."},
      {CFG(add_tile_part, 0, 1, 12, 1, 0, 1), 1002, outOfRange("res_begin", "12", "0, 11")},
      {CFG(add_tile_part, 0, 1, 0, 1, -1, 1), 1002, outOfRange("layer_begin", "-1", "0, 65535")},
      {CFG(add_tile_part, 0, 1, 2, 1, 7, 7), 1002,
       "Argument 'res_begin' must be less than 'res_end'."},
      {CFG(add_tile_part, 0, 1, 0, 1, 7, 7), 1002,
       "Argument 'layer_begin' must be less than 'layer_end'."},
      {CFG(set_quantization, 0)},
      {CFG(set_quantization, 1.1f), 1002, outOfRange("quantization", "1.1000000238", "0, 1")},
      {CFG(set_quantization, -0.5f), 1002, outOfRange("quantization", "-0.5", "0, 1")},
      {CFG(set_quantization, 100), 1002, outOfRange("quantization", "100", "0, 1")},
      {CFG(set_quantization, NAN), 1002, outOfRange("quantization", "nan", "0, 1")},
      {CFG(set_caps, -1), 1002,
       "Parameter 'capabilities' has value -1 but zero or value greater than zero was expected."},
      {CFG(set_sop, 2), 1002, notAFlag("sop")},
      {CFG(set_eph, 2), 1002, notAFlag("eph")},
      {CFG(set_tlm, 2), 1002, notAFlag("tlm")},
      {CFG(set_fast_mode, 26), 1002, "Invalid mode bits set: 0x1a"},
      {CFG(set_fast_mode, -1), 1002, "Invalid mode bits set: 0xffffffff"},
      {CFG(set_layer_rate_limit, 0, 1, 0, 0, 100), 1003,
       "Quality layer rate limits with component mask other than VELZO_J2K_ENC_COMP_MASK_ALL or "
       "resolution mask other than VELZO_J2K_ENC_RES_MASK_ALL unsupported so far. Used masks "
       "(component 1 and resolution 0) are therefore invalid."},
      {CFG(add_comment, nullptr), 1002,
       "Parameter 'comment' has value NULL but not-NULL value was expected."},
      {CFG(add_comment, std::string(65530, 'x').c_str())},
      {CFG(add_comment, std::string(65531, 'x').c_str()), 1002,
       "Comment has 65531 characters but cannot exceed 65530."},
  });
}

// What validators read as Latin text: no control character but tab, line feed and carriage return.
// Bytes 0x80 to 0x9F are no Latin characters, and still pass as they are for the UTF-8 of callers.
TEST(Setters, CommentsHoldTextAlone) {
  // Both ends are included. The int counter can pass 0xFF and end the loop, which a byte would
  // never do.
  auto bytes = [](int first, int last) {
    std::string text;
    for (int byte = first; byte <= last; ++byte) text.push_back(static_cast<char>(byte));
    return text;
  };
  // Three characters hold two hex digits and the terminator. No leading zero is printed, so byte
  // 0x01 appears as 0x1.
  auto control = [](int byte, int position) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%x", byte);
    return "Comment has control character 0x" + std::string(digits) + " at position " +
           std::to_string(position) +
           " (counted from 0) but cannot hold any other than tab, line feed and carriage return.";
  };
  TestConfig cfg(8, 8, kRgb);
  // When there are several control characters, the first one not allowed is named: in the third
  // row that is 0x1F at position 2, after a permitted tab. The letters y and z are no hex digits,
  // so they end the escapes before them.
  expectCalls({
      {CFG(add_comment, ""), 1002, "Comment has 0 characters but needs at least 1."},
      {CFG(add_comment, "ab\x01yz"), 1002, control(0x01, 2)},
      {CFG(add_comment, "\tb\x1F\x7Fyz"), 1002, control(0x1F, 2)},
      {CFG(add_comment, "abc\x7Fyz"), 1002, control(0x7F, 3)},
  });
  // Between them the two lists hold each byte that a C string can carry, once.
  const std::string refused = bytes(0x01, 0x08) + bytes(0x0B, 0x0C) + bytes(0x0E, 0x1F) + "\x7F";
  const std::string accepted[] = {"\t\n\r", bytes(0x20, 0x7E), bytes(0xA0, 0xFF),
                                  bytes(0x80, 0x9F)};
  std::string offered = refused + accepted[0] + accepted[1] + accepted[2] + accepted[3];
  // Plain char may be signed, which would sort 0x80 to 0xFF ahead of 0x01. Comparing as unsigned
  // gives the order of bytes(0x01, 0xFF), so a byte left out or listed twice shows up as a
  // mismatch.
  std::ranges::sort(offered, {}, [](char byte) { return static_cast<unsigned char>(byte); });
  ASSERT_EQ(offered, bytes(0x01, 0xFF));

  for (const char byte : refused) {
    // The three permitted control characters come first, so the position must be 3 for each
    // refused byte.
    const std::string text = "\t\n\r" + std::string(1, byte) + "yz";
    expectCalls(
        {{CFG(add_comment, text.c_str()), 1002, control(static_cast<unsigned char>(byte), 3)}});
  }
  for (const std::string& text : accepted) expectCalls({CFG(add_comment, text.c_str())});
  std::vector<std::string> stored;
  for (const Comment& comment : cfg.data().comments) {
    stored.emplace_back(comment.data(), comment.size());
  }
  // Holds only if no refused comment left an entry behind and the accepted ones kept their bytes
  // and their order.
  EXPECT_THAT(stored, testing::ElementsAreArray(accepted));
}

// Each list has its own count: all three take 255 entries side by side, and each then refuses the
// next with 1000. The size read at the end shows that the refused comment was not added.
TEST(Setters, ListsHold255Entries) {
  TestConfig cfg(8, 8, kRgb);
  for (int count = 0; count < 255; ++count) {
    expectCalls({CFG(add_progression_change, 0, 3, 0, 5, 1, 0),
                 CFG(add_tile_part, 0, 3, 0, 5, 0, 1), CFG(add_comment, "c")});
  }
  expectCalls({
      {CFG(add_progression_change, 0, 3, 0, 5, 1, 0), 1000,
       "Maximum number of progression order volumes exceeded."},
      {CFG(add_tile_part, 0, 3, 0, 5, 0, 1), 1000, "Maximum number of tile parts exceeded."},
      {CFG(add_comment, "c"), 1000, "Maximum number of comments exceeded."},
  });
  EXPECT_EQ(cfg.data().comments.size(), 255u);
}

// After a reset the lists must behave as if never touched. Preparing the settings then supplies
// the default progression and one tile part up to resolution 11, the highest count that
// set_resolutions takes, in place of the added end of 1.
TEST(Setters, ResettingAListBringsBackItsDefault) {
  auto settings = makeSettings({8, 8});
  settings->addProgressionOrderVolume({.resolutionEnd = 1});
  settings->addTilePart({.resolutionEnd = 1});
  settings->resetProgressionOrderVolumes();
  settings->resetTileParts();
  const PreparedSettings prepared = prepare(settings);
  EXPECT_TRUE(prepared->data().defaultProgressionAdded);
  EXPECT_EQ(rowsOf(prepared->data().tileParts, &TilePartVolume::resolutionEnd), Rows{{11}});
}

// Whichever was set last decides the components: the layout gives way to five explicit formats,
// and those give way to a layout with one. Leftovers from the earlier choice would show in the
// count.
TEST(Setters, LayoutAndComponentFormatsReplaceEachOther) {
  TestConfig cfg(48, 2, VELZO_J2K_ENC_422_U10_V210);
  expectCalls({setFormats(cfg, {1, 1, 1, 1, 1})});
  EXPECT_EQ(cfg.snapshot()->getComponentCount(), 5);
  expectCalls({CFG(set_samples_format_type, VELZO_J2K_ENC_U8)});
  EXPECT_EQ(cfg.snapshot()->getComponentCount(), 1);
}

}  // namespace
}  // namespace velzo::test
