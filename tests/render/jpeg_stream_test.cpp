// The frame stream from ffmpeg is split into exactly the pictures ffmpeg would have written as
// separate files, however the stream arrives in pieces.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "media/jpeg_stream.h"
#include "render_sandbox.h"

namespace kestrova::render {
namespace {

namespace fs = std::filesystem;
using testing::RenderSandbox;

// Binary mode matters because the tests compare pictures byte for byte. A file that cannot be
// opened gives an empty string here, not an error.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The same five pictures, as one stream and as five files. Noise makes stuffed 0xFF bytes common
// in the coded data; an encoder working in slices puts restart markers between them.
struct Pictures {
  std::string stream;
  std::vector<std::string> files;
};

// The encoder runs twice over the same input with the same options, and only the output form
// differs, so the files can serve as the expected split of the stream. Half a second at 10 frames
// a second makes the five pictures.
Pictures make_pictures(RenderSandbox& sandbox, const std::vector<std::string>& encoder_options) {
  std::vector<std::string> input{"-f", "lavfi", "-i", "testsrc2=s=96x64:r=10:d=0.5,noise=alls=60:allf=t"};
  auto with = [&](std::vector<std::string> output) {
    std::vector<std::string> args = input;
    args.insert(args.end(), encoder_options.begin(), encoder_options.end());
    args.insert(args.end(), output.begin(), output.end());
    return args;
  };
  fs::path stream = sandbox.make_with_ffmpeg("stream.mjpeg", with({"-f", "image2pipe"}));
  fs::create_directories(sandbox.root() / "files");
  sandbox.make_with_ffmpeg("files/frame_%02d.jpg", with({}));
  Pictures pictures{read_all(stream), {}};
  // Numbering starts at 1 and stops at the first missing file. The fixed "frame_0" prefix matches
  // the %02d names up to 9 only, which is enough for five pictures.
  for (int i = 1; fs::exists(sandbox.root() / "files" / ("frame_0" + std::to_string(i) + ".jpg")); ++i) {
    pictures.files.push_back(read_all(sandbox.root() / "files" / ("frame_0" + std::to_string(i) + ".jpg")));
  }
  return pictures;
}

TEST(JpegStream, SplitsIntoThePicturesFfmpegWritesAsFilesInAnyPieces) {
  RenderSandbox sandbox;
  const std::vector<std::pair<std::string, std::vector<std::string>>> encodings{
      {"best quality", {"-c:v", "mjpeg", "-q:v", "1"}},
      {"restart markers in the coded data", {"-c:v", "mjpeg", "-q:v", "3", "-slices", "4", "-threads", "4"}},
  };
  for (const auto& [name, options] : encodings) {
    SCOPED_TRACE(name);
    Pictures pictures = make_pictures(sandbox, options);
    ASSERT_EQ(pictures.files.size(), 5u);
    // One-byte pieces cut through every two-byte marker, so the splitter has to carry its state
    // from one feed to the next. The last size hands over the whole stream at once, and then a
    // single feed must return all five pictures.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, pictures.stream.size()}) {
      media::JpegStreamSplitter splitter;
      std::vector<std::string> split;
      for (std::size_t at = 0; at < pictures.stream.size(); at += piece) {
        for (auto& picture : splitter.feed(std::string_view(pictures.stream).substr(at, piece))) {
          split.push_back(std::move(picture));
        }
      }
      EXPECT_FALSE(splitter.malformed());
      // Nothing may be held back after the last byte: the fifth picture has to come out at its own
      // end, without a following picture to announce it.
      EXPECT_FALSE(splitter.has_partial_picture());
      EXPECT_EQ(split, pictures.files) << "pieces of " << piece << " bytes";
    }
  }
}

TEST(JpegStream, BrokenStreamsAreToldApart) {
  RenderSandbox sandbox;
  Pictures pictures = make_pictures(sandbox, {"-c:v", "mjpeg"});
  {
    media::JpegStreamSplitter splitter;
    // Dropping ten bytes takes the end marker of the last picture with it. Four pictures are
    // complete, and a stream that merely stops early counts as partial, not as malformed.
    auto split = splitter.feed(std::string_view(pictures.stream).substr(0, pictures.stream.size() - 10));
    EXPECT_EQ(split.size(), 4u);
    EXPECT_TRUE(splitter.has_partial_picture()) << "the cut-off fifth picture";
    EXPECT_FALSE(splitter.malformed());
  }
  // Three ways to break: no start marker at all, a start marker followed by a byte that opens no
  // marker, and a whole picture with junk where the next one should start. The broken state lasts,
  // so even a valid picture fed afterwards yields nothing.
  for (const std::string& garbage : {std::string("not a picture at all"), std::string("\xFF\xD8\x12\x34", 4),
                                     pictures.files[0] + "junk after the picture"}) {
    media::JpegStreamSplitter splitter;
    auto split = splitter.feed(garbage);
    EXPECT_TRUE(splitter.malformed()) << garbage.size();
    EXPECT_TRUE(splitter.feed(pictures.files[1]).empty()) << "nothing more after a broken stream";
  }
}

}  // namespace
}  // namespace kestrova::render
