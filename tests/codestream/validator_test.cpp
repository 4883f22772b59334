// Codestreams of every structure through jpylyzer, a validator that shares nothing with us.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/client.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The names of the checks that the codestream fails. Without --verbose the report holds those
// alone, each as an element inside <tests>.
std::vector<std::string> findingsOf(const Bytes& codestream) {
  // The process ID keeps test processes that run side by side from overwriting each other's file.
  const std::string path =
      testing::TempDir() + "velzo_validated_" + std::to_string(getpid()) + ".j2c";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before jpylyzer opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(codestream.data()), std::ssize(codestream));
  FILE* output = popen(("jpylyzer --format j2c --nopretty " + path).c_str(), "r");
  std::string report;
  // An int, so that EOF stays distinct from every byte. Reading to the end before pclose lets
  // jpylyzer write its whole report instead of losing its reader halfway.
  for (int byte = 0; (byte = fgetc(output)) != EOF;) report.push_back(static_cast<char>(byte));
  EXPECT_EQ(pclose(output), 0) << report;
  std::filesystem::remove(path);

  std::vector<std::string> findings;
  // Success says that jpylyzer could do its work, not that the codestream is valid. Without it,
  // the whole report becomes a finding, so a broken run cannot pass for an empty list.
  if (report.find("<success>True</success>") == std::string::npos) {
    findings.push_back("the report: " + report);
  }
  const size_t begin = report.find("<tests>");
  if (begin == std::string::npos) return findings;
  const std::string tests = report.substr(begin, report.find("</tests>", begin) - begin);
  // A check is an element that holds no other: its end tag follows its start tag.
  for (size_t end = tests.find("</"); end != std::string::npos; end = tests.find("</", end + 2)) {
    const std::string name = tests.substr(end + 2, tests.find('>', end) - end - 2);
    if (tests.compare(tests.rfind('<', end - 1), name.size() + 2, "<" + name + ">") == 0) {
      findings.push_back(name);
    }
  }
  return findings;
}

std::vector<RateLimit> layersOf(std::initializer_list<uint64_t> sizes) {
  std::vector<RateLimit> limits;
  // The size before the push numbers the layers 0, 1, 2 in the order given.
  for (uint64_t bytes : sizes) limits.push_back({.bytes = bytes, .layer = limits.size()});
  return limits;
}

// Components of several depths, whose quantization the main header states one by one.
Layout manyComponents(int count) {
  Layout layout = Layout::planar(24, 16, count, 12);
  // Depths cycle through 8 to 12 and so never exceed the 12 bits that the layout was made with.
  for (int c = 0; c < count; ++c) layout.formats[c].bit_depth = 8 + c % 5;
  return layout;
}

// Text over lines, with every Latin character above ASCII, which a validator reads as ISO/IEC
// 8859-15. jpylyzer calls a soft hyphen, 0xAD, invalid.
std::string latinComment() {
  // Tab, carriage return and line feed are the control characters that a comment may hold; the
  // last test tries some of those it may not.
  std::string text = "A comment of the caller's own,\tover\r\nlines: ";
  for (int byte = 0xA0; byte <= 0xFF; ++byte) {
    if (byte != 0xAD) text.push_back(static_cast<char>(byte));
  }
  return text;
}

TEST(Validator, FindsNothingWrongWithAnyStructure) {
  const TilePart whole{0, kAllComponents, 0, kAllResolutions, 0, kAllLayers};
  // Gives every tile two tile-parts: the resolutions below the split, then those from the split
  // up. Both bounds are set together, so no packet is left out or claimed twice.
  auto byResolution = [&](int split) {
    std::vector<TilePart> parts{whole, whole};
    parts[0].resolutionEnd = parts[1].resolutionBegin = split;
    return parts;
  };
  // Each recipe combines features that affect the same part of the codestream. The first has 3 x 2
  // tiles of odd size over sub-sampled chroma; the third has 20 x 20 tiles in two parts each, so
  // 800 TLM entries with two-byte tile indices. The last limit of 1 << 20 bytes exceeds the raw
  // samples and so leaves the final layer free to take all that remains.
  const std::pair<std::string, Recipe> cases[] = {
      {"tiles and tile-parts",
       {.layout = Layout::predefined(VELZO_J2K_ENC_420_U8_P0P1P2, 102, 78),
        .lossless = true,
        .resolutions = 4,
        .tile = {37, 51},
        .precinct = {16, 32},
        .codeblock = {8, 4},
        .progression = VELZO_J2K_ENC_PROGRESSION_RLCP,
        .tileParts = byResolution(2)}},
      {"SOP, EPH and layers",
       {.layout = Layout::planar(64, 64, 3, 8),
        .mct = true,
        .progression = VELZO_J2K_ENC_PROGRESSION_PCRL,
        .limits = layersOf({800, 2000, 1 << 20}),
        .sop = true,
        .eph = true}},
      {"TLM of 400 tiles",
       {.layout = Layout::planar(40, 40, 1, 8),
        .lossless = true,
        .resolutions = 2,
        .tile = {2, 2},
        .tileParts = byResolution(1),
        .tlm = true}},
      {"progression changes",
       {.layout = Layout::predefined(VELZO_J2K_ENC_422_U10_MSB16LE_P0P1P2, 96, 64),
        .resolutions = 3,
        .precinct = {32, 32},
        .progressionChanges = {{1, 2, 0, 2, 3, VELZO_J2K_ENC_PROGRESSION_CPRL},
                               {0, 3, 0, 3, 2, VELZO_J2K_ENC_PROGRESSION_RPCL},
                               {0, kAllComponents, 0, kAllResolutions, kAllLayers,
                                VELZO_J2K_ENC_PROGRESSION_LRCP}},
        .limits = layersOf({1500, 3000, 1 << 20}),
        .tlm = true}},
      {"many components", {.layout = manyComponents(20), .resolutions = 2, .quantization = 0.5f}},
      {"more components than one byte counts",
       {.layout = manyComponents(300),
        .resolutions = 2,
        .progressionChanges =
            {{0, 299, 0, kAllResolutions, kAllLayers, VELZO_J2K_ENC_PROGRESSION_CPRL},
             {299, 300, 0, kAllResolutions, kAllLayers, VELZO_J2K_ENC_PROGRESSION_LRCP}}}},
      {"sub-sampled and signalled deeper",
       {.layout = Layout::predefined(VELZO_J2K_ENC_422_U10_V210, 48, 20),
        .lossless = true,
        .signalledBitDepth = 12}},
  };
  const ContextHandle context = createCpuContext();
  // The trace names the recipe, since the findings alone do not tell which codestream they belong
  // to.
  for (const auto& [name, recipe] : cases) {
    SCOPED_TRACE(name);
    const ConfigHandle config = createConfig(context, recipe);
    check(velzo_j2k_enc_cfg_add_comment(config, latinComment().c_str()));
    // The longest comment would leave no room under the layers' limits.
    if (recipe.limits.empty()) {
      check(velzo_j2k_enc_cfg_add_comment(config, std::string(65530, 'x').c_str()));
    }
    const Layout& layout = recipe.layout;
    // Natural content gives the packets real data, so that jpylyzer walks tile-parts of uneven
    // length rather than empty ones.
    EXPECT_THAT(findingsOf(encode(context, config, pack(draw(layout, Content::Natural), layout))),
                IsEmpty());
  }
}

// jpylyzer's table of Rsiz values predates these profiles.
TEST(Validator, FindsNothingWrongWithTheProfilesButTheirRsiz) {
  using Create = std::function<int(velzo_j2k_enc_ctx*, velzo_j2k_enc_cfg**)>;
  auto dci = [](int profile) -> Create {
    // Captures by value, because the returned function outlives the call that received these
    // arguments.
    return [=](auto context, auto config) {
      return velzo_j2k_enc_cfg_create_profile_dci(context, profile, 24, config);
    };
  };
  auto imf = [](int profile, int level, int subLevel) -> Create {
    return [=](auto context, auto config) {
      return velzo_j2k_enc_cfg_create_profile_imf(context, profile, level, subLevel, 24, config);
    };
  };
  auto broadcast = [](int profile, int level) -> Create {
    return [=](auto context, auto config) {
      return velzo_j2k_enc_cfg_create_profile_broadcast(context, profile, level, 25, config);
    };
  };
  // The pictures are mostly far smaller than the profiles are meant for, which keeps encoding
  // quick. The 1280 x 720 one is wider than a tile of 1024 and so needs two.
  const std::tuple<std::string, Create, Layout> cases[] = {
      {"DCI 2K", dci(VELZO_J2K_ENC_PROFILE_DCI_2K), Layout::planar(512, 270, 3, 12)},
      {"DCI 4K", dci(VELZO_J2K_ENC_PROFILE_DCI_4K), Layout::planar(1024, 540, 3, 12)},
      {"IMF 2K irreversible", imf(VELZO_J2K_ENC_PROFILE_IMF_2K_IRREVERSIBLE_SINGLE_TILE, 4, 1),
       Layout::planar(480, 270, 3, 10)},
      {"IMF 4K reversible in tiles of 1024",
       imf(VELZO_J2K_ENC_PROFILE_IMF_4K_REVERSIBLE_MULTI_TILE_1024, 7, 0),
       Layout::predefined(VELZO_J2K_ENC_422_U10_MSB16LE_P0P1P2, 1280, 720)},
      {"broadcast in a grid of tiles",
       broadcast(VELZO_J2K_ENC_PROFILE_BROADCAST_IRREVERSIBLE_MULTI_GRID, 3),
       Layout::predefined(VELZO_J2K_ENC_422_U10_MSB16LE_P0P1P2, 640, 360)},
      {"broadcast reversible in stripes",
       broadcast(VELZO_J2K_ENC_PROFILE_BROADCAST_REVERSIBLE_MULTI_STRIPES, 7),
       Layout::planar(320, 180, 3, 12)},
  };
  const ContextHandle context = createCpuContext();
  for (const auto& [name, create, layout] : cases) {
    SCOPED_TRACE(name);
    velzo_j2k_enc_cfg* handle = nullptr;
    check(create(context, &handle));
    // Takes ownership only after check has passed; from here on the configuration is released even
    // if encoding throws.
    const ConfigHandle config(handle);
    // The profile comes without a picture format, so the layout has to be set before encoding.
    setLayout(config, layout);
    // Exactly this one finding must appear. A jpylyzer that knows these Rsiz values would fail the
    // test too, and the expectation would then be IsEmpty.
    EXPECT_THAT(findingsOf(encode(context, config, pack(draw(layout, Content::Natural), layout))),
                ElementsAre("rsizIsValid"));
  }
}

// What we refuse to write, jpylyzer flags: the codestream of an accepted comment fails its check of
// comments once a byte of the text is patched to a control character.
TEST(Validator, FlagsTheCommentsThatWeRefuse) {
  const Layout layout = Layout::planar(16, 16, 1, 8);
  const ContextHandle context = createCpuContext();
  const ConfigHandle config = createConfig(context, {.layout = layout});
  // The final '?' is the byte to be patched. Replacing it one for one keeps the segment's length,
  // so the comment check is the only one that can object.
  std::string text = "Patched here: ?";
  check(velzo_j2k_enc_cfg_add_comment(config, text.c_str()));
  const Bytes codestream = encode(context, config, pack(draw(layout, Content::Natural), layout));
  // The unpatched codestream must pass first; otherwise the findings below could have another
  // cause.
  EXPECT_THAT(findingsOf(codestream), IsEmpty());

  const auto found = std::ranges::search(codestream, text);
  // Without a match, the offset below would point at the codestream's last byte.
  ASSERT_FALSE(found.empty());
  const size_t offset = found.end() - codestream.begin() - 1;
  // 0x0B lies between the permitted line feed and carriage return, 0x1F is the last code before
  // the space, and 0x7F follows the last printable ASCII character. A check that only compared
  // with the space would miss 0x7F.
  for (const char control : {'\x01', '\x0B', '\x1F', '\x7F'}) {
    SCOPED_TRACE(static_cast<int>(control));
    text.back() = control;
    EXPECT_EQ(velzo_j2k_enc_cfg_add_comment(config, text.c_str()),
              VELZO_J2K_ENC_ERROR_INVALID_ARGUMENT);
    // A fresh copy each time, so that one patch does not add to another.
    Bytes patched = codestream;
    patched[offset] = static_cast<uint8_t>(control);
    EXPECT_THAT(findingsOf(patched), ElementsAre("commentIsValid"));
  }
}

}  // namespace
}  // namespace velzo::test
