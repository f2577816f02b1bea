// roadshow-studio driven through its command stream (headless, and once in a window on a
// virtual X server), on a copy of the sources in a temporary folder: the tests edit the
// copy the way a person edits the repository.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kSize = "160x90";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& path, const std::string& text) {
  // Written beside and renamed, as editors save: the watcher sees one finished file.
  const fs::path temporary = path.string() + ".saving";
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, path);
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "'" << from << "' not found";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  double mean() const {
    double sum = 0;
    for (std::size_t i = 0; i < rgba.size(); ++i)
      if (i % 4 != 3) sum += rgba[i];
    return sum / (rgba.size() / 4 * 3);
  }
};

Image loadPng(const fs::path& path) {
  Image image;
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
  EXPECT_NE(data, nullptr) << path;
  if (data) image.rgba.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
  stbi_image_free(data);
  return image;
}

// The studio as a child process: commands in through a pipe, lines back on stdout.
class StudioProcess {
 public:
  explicit StudioProcess(std::vector<std::string> extra) {
    std::vector<std::string> args = {STUDIO_BINARY, "--headless", "--size", kSize};
    args.insert(args.end(), extra.begin(), extra.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    commands_ = fdopen(in[1], "w");
    replies_ = fdopen(out[0], "r");
  }
  ~StudioProcess() { finish(); }

  void send(const std::string& command) {
    std::fprintf(commands_, "%s\n", command.c_str());
    std::fflush(commands_);
  }

  // The next line the studio prints (empty at its end).
  std::string line() {
    char buffer[4096];
    if (replies_ == nullptr || std::fgets(buffer, sizeof buffer, replies_) == nullptr) return {};
    std::string l(buffer);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    return l;
  }

  struct Status {
    double beat = -1, seconds = -1;
    long long audioFrame = -1;
    int section = -2, playing = -1;
    std::string size;  // of the picture, "WxH"
  };
  // Runs `status` and reads its line; every command before it has finished by then.
  Status status() {
    send("status");
    for (std::string l = line(); !l.empty(); l = line()) {
      Status s;
      if (std::sscanf(l.c_str(), "beat %lf seconds %lf audio-frame %lld section %d playing %d", &s.beat, &s.seconds,
                      &s.audioFrame, &s.section, &s.playing) == 5)
        return s;
      printed_.push_back(l);
    }
    ADD_FAILURE() << "the studio ended before answering";
    return {};
  }

  std::vector<std::string> errors() {
    send("errors");
    std::vector<std::string> errors;
    for (std::string l = line(); !l.empty() && l != "errors end"; l = line())
      if (l.rfind("error ", 0) == 0) errors.push_back(l.substr(6));
    return errors;
  }

  const std::vector<std::string>& printed() const { return printed_; }

  int finish() {
    if (pid_ <= 0) return exitCode_;
    send("quit");
    std::fclose(commands_);
    while (!line().empty()) {
    }
    std::fclose(replies_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
  }

 private:
  pid_t pid_ = 0;
  FILE* commands_ = nullptr;
  FILE* replies_ = nullptr;
  std::vector<std::string> printed_;
  int exitCode_ = -1;
};

class StudioScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("studio-test-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    root_ = dir_ / "source";
    const fs::path repo = ROADSHOW_SOURCE_DIR;
    fs::create_directories(root_ / "content");
    fs::copy(repo / "shaders", root_ / "shaders", fs::copy_options::recursive);
    fs::copy(repo / "content" / "font", root_ / "content" / "font", fs::copy_options::recursive);
    for (const char* file : {"timeline.txt", "song.txt", "patch.txt"}) fs::copy(repo / "content" / file, root_ / "content" / file);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file of a text-table fragment, from the copy's manifest ("ID fragment FILE").
  std::string fragmentFile(int id) const {
    std::istringstream manifest(readAll(root_ / "shaders" / "texts.txt"));
    for (std::string line; std::getline(manifest, line);) {
      std::istringstream fields(line);
      int n = -1;
      std::string kind, file;
      if (fields >> n >> kind >> file && n == id && kind == "fragment") return file;
    }
    ADD_FAILURE() << "text " << id << " is not in the manifest";
    return {};
  }

  fs::path dir_, root_;
};

TEST_F(StudioScriptTest, TransportLandsOnTheBeatAndMatchesTheCaptureStill) {
  StudioProcess studio({"--no-audio", "--source-root", root_.string()});
  studio.send("seek 100");
  StudioProcess::Status s = studio.status();
  EXPECT_NEAR(s.beat, 100.0, 1e-4);
  EXPECT_EQ(s.section, 4);
  EXPECT_EQ(s.audioFrame, std::llround(s.seconds * 44100.0));
  // Seconds from beats through the single-precision tempo factor, as the show and the
  // capture tool convert them.
  EXPECT_NEAR(s.seconds, 100.0 / static_cast<double>(124.0f / 60.0f), 1e-6);

  // The same moment and size as the capture tool's still: the same pixels.
  studio.send("screenshot " + (dir_ / "studio.png").string());
  studio.status();
  const std::string capture = std::string(CAPTURE_BINARY) + " --size " + kSize + " --beats 100 --out " + (dir_ / "capture").string() + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(capture.c_str()), 0);
  const Image ours = loadPng(dir_ / "studio.png"), theirs = loadPng(dir_ / "capture" / "beat-100.png");
  ASSERT_EQ(ours.rgba.size(), theirs.rgba.size());
  EXPECT_TRUE(ours.rgba == theirs.rgba);
  EXPECT_GT(ours.mean(), 5.0);  // a picture, not a black frame

  // Play moves picture and sound together; pause holds both.
  studio.send("play");
  studio.send("wait 0.5");
  const StudioProcess::Status played = studio.status();
  EXPECT_NEAR(played.seconds, s.seconds + 0.5, 1e-6);
  EXPECT_NEAR(played.beat, 100.0 + 0.5 * 124.0 / 60.0, 1e-3);
  EXPECT_EQ(played.playing, 1);
  studio.send("pause");
  studio.send("wait 1");
  EXPECT_NEAR(studio.status().seconds, played.seconds, 1e-9);

  struct KeyCase {
    const char* keys;
    double beat;
  };
  // From beat 100 (section 4, beats 96 to 112) unless a case says otherwise.
  const KeyCase cases[] = {
      {"pagedown", 112}, {"pageup", 96},  {"right", 101},   {"shift+right", 104}, {"shift+left", 96},
      {"home", 0},       {"left", 99},    {"2 0 0 enter", 200}, {"1 2 . 5 enter", 12.5},
  };
  for (const KeyCase& c : cases) {
    studio.send("seek 100");
    std::istringstream keys(c.keys);
    for (std::string k; keys >> k;) studio.send("key " + k);
    EXPECT_NEAR(studio.status().beat, c.beat, 1e-3) << c.keys;
  }
  // L loops the section: ten beats of play from beat 110 wrap back into 96..112.
  studio.send("seek 110");
  studio.send("key l");
  studio.send("play");
  studio.send("wait " + std::to_string(10.0 * 60.0 / 124.0));
  const double looped = studio.status().beat;
  EXPECT_GE(looped, 96.0);
  EXPECT_LT(looped, 112.0);
  EXPECT_NEAR(looped, 104.0, 1e-2);
  EXPECT_EQ(studio.finish(), 0);
}

TEST_F(StudioScriptTest, ShaderAndTimelineEditsReloadAndErrorsKeepTheLastGoodProgram) {
  StudioProcess studio({"--no-audio", "--source-root", root_.string()});
  const fs::path grading = root_ / "shaders" / fragmentFile(35);  // colour grading, the last pass
  ASSERT_TRUE(fs::exists(grading)) << grading;
  const std::string good = readAll(grading);
  studio.send("seek 100");
  studio.send("screenshot " + (dir_ / "before.png").string());
  ASSERT_TRUE(studio.errors().empty());

  // A broken line: the error names the file and line, and the frame is still drawn.
  writeAll(grading, replaceOnce(good, "    hsv.y *= uSaturation;\n", "    hsv.y *= uSaturation\n    broken here;\n"));
  studio.send("wait 0");
  const std::vector<std::string> errors = studio.errors();
  ASSERT_FALSE(errors.empty());
  const std::regex located(std::regex_replace(grading.filename().string(), std::regex(R"(\.)"), R"(\.)") + R"(:(\d+): )");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(errors.front(), m, located)) << errors.front();
  const int expectedLine = 1 + static_cast<int>(std::count(good.begin(), good.begin() + good.find("    hsv.y *="), '\n')) + 1;
  EXPECT_EQ(std::stoi(m[1].str()), expectedLine);
  studio.send("screenshot " + (dir_ / "broken.png").string());
  studio.status();
  EXPECT_TRUE(loadPng(dir_ / "before.png").rgba == loadPng(dir_ / "broken.png").rgba);

  // Fixed (to an inverted grading): it reloads and the error is gone.
  writeAll(grading, replaceOnce(good, "oc = vec4(rgb * m, c.a);", "oc = vec4((1.0 - rgb) * m, c.a);"));
  studio.send("wait 0");
  EXPECT_TRUE(studio.errors().empty());
  studio.send("screenshot " + (dir_ / "inverted.png").string());
  studio.status();
  const Image before = loadPng(dir_ / "before.png"), inverted = loadPng(dir_ / "inverted.png");
  EXPECT_NEAR(before.mean() + inverted.mean(), 255.0, 0.5) << "the inverted grading is the picture's complement";
  EXPECT_FALSE(before.rgba == inverted.rgba);

  // A timeline edit shows in the next frame: section 4's luminance down to a fifth.
  writeAll(grading, good);
  const fs::path timelinePath = root_ / "content" / "timeline.txt";
  std::string timeline = readAll(timelinePath);
  const auto section4 = timeline.find("section 4 ");
  const auto luminance = timeline.find("uLuminance", section4);
  const auto lineEnd = timeline.find('\n', luminance);
  ASSERT_NE(section4, std::string::npos);
  timeline.replace(luminance, lineEnd - luminance, "uLuminance (0, 0, 0.2, 0)");
  writeAll(timelinePath, timeline);
  studio.send("wait 0");
  studio.send("screenshot " + (dir_ / "darker.png").string());
  studio.status();
  EXPECT_LT(loadPng(dir_ / "darker.png").mean(), before.mean() * 0.6);

  // A timeline that does not compile leaves the last good one in use.
  writeAll(timelinePath, replaceOnce(timeline, "uLuminance (0, 0, 0.2, 0)", "uLuminance (0, 0, oops, 0)"));
  studio.send("wait 0");
  const std::vector<std::string> timelineErrors = studio.errors();
  ASSERT_FALSE(timelineErrors.empty());
  EXPECT_NE(timelineErrors.front().find("timeline.txt:"), std::string::npos) << timelineErrors.front();
  studio.send("screenshot " + (dir_ / "still-darker.png").string());
  studio.status();
  EXPECT_TRUE(loadPng(dir_ / "darker.png").rgba == loadPng(dir_ / "still-darker.png").rgba);
  EXPECT_EQ(studio.finish(), 0);
}

TEST_F(StudioScriptTest, FontEditRebuildsTheAtlasAndAFaultyFontKeepsTheLastGood) {
  StudioProcess studio({"--no-audio", "--source-root", root_.string()});
  const fs::path glyphs = root_ / "content" / "font" / "glyphs.txt";
  const std::string good = readAll(glyphs);
  studio.send("seek 522");  // the first credits line, written with the atlas
  studio.send("screenshot " + (dir_ / "before.png").string());
  ASSERT_TRUE(studio.errors().empty());

  // Every glyph gets a box around its cell: the atlas is drawn again and the text changes.
  const std::string boxed = std::regex_replace(good, std::regex("\n(glyph [^\n]*\n)"), "\n$1  0,0 16,0 16,16 0,16 0,0\n");
  ASSERT_NE(boxed, good);
  writeAll(glyphs, boxed);
  studio.send("wait 0");
  EXPECT_TRUE(studio.errors().empty());
  studio.send("screenshot " + (dir_ / "boxed.png").string());
  studio.status();
  const Image before = loadPng(dir_ / "before.png"), afterEdit = loadPng(dir_ / "boxed.png");
  ASSERT_EQ(before.rgba.size(), afterEdit.rgba.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.rgba.size(); i += 4)
    changed += before.rgba[i] != afterEdit.rgba[i] || before.rgba[i + 1] != afterEdit.rgba[i + 1] ||
               before.rgba[i + 2] != afterEdit.rgba[i + 2];
  EXPECT_GT(changed, before.rgba.size() / 4 / 100) << "the boxed letters change at least 1% of the picture";
  EXPECT_GT(afterEdit.mean(), before.mean());  // bright strokes added

  // A point off the grid: the error names the file and line, the boxed atlas stays.
  const std::string faulty = replaceOnce(boxed, "glyph B\n", "glyph B\n  2,1 99,15\n");
  writeAll(glyphs, faulty);
  studio.send("wait 0");
  const std::vector<std::string> errors = studio.errors();
  ASSERT_EQ(errors.size(), 1u);
  const int faultyLine = 2 + static_cast<int>(std::count(faulty.begin(), faulty.begin() + faulty.find("glyph B\n"), '\n'));
  EXPECT_NE(errors.front().find("glyphs.txt:" + std::to_string(faultyLine) + ":"), std::string::npos) << errors.front();
  studio.send("screenshot " + (dir_ / "faulty.png").string());
  studio.status();
  EXPECT_TRUE(loadPng(dir_ / "faulty.png").rgba == afterEdit.rgba);

  // Put back: the picture of the start again.
  writeAll(glyphs, good);
  studio.send("wait 0");
  EXPECT_TRUE(studio.errors().empty());
  studio.send("screenshot " + (dir_ / "restored.png").string());
  studio.status();
  EXPECT_TRUE(loadPng(dir_ / "restored.png").rgba == before.rgba);
  EXPECT_EQ(studio.finish(), 0);
}

// Each key line "NAME (in, time, value, out)" goes into its track line of the section,
// in time order, as a person pastes it.
std::string pasteKeys(std::string timeline, int section, const std::string& keyLines) {
  const auto start = timeline.find("section " + std::to_string(section) + " ");
  const auto end = timeline.find("\nsection ", start + 1);
  std::istringstream lines(keyLines);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find(' '));
    const std::string key = line.substr(line.find('('));
    const auto at = timeline.find("\n" + name + " ", start);
    EXPECT_TRUE(at != std::string::npos && at < end) << name;
    const auto lineEnd = timeline.find('\n', at + 1);
    std::string track = timeline.substr(at + 1, lineEnd - at - 1);
    // Keys are "(in, time, value, out)"; the new one goes before the first later key.
    const double time = std::stod(key.substr(key.find(',') + 1));
    std::size_t insertAt = track.size();
    for (std::size_t p = track.find('('); p != std::string::npos; p = track.find('(', p + 1)) {
      const double t = std::stod(track.substr(track.find(',', p) + 1));
      if (t > time) {
        insertAt = p;
        break;
      }
    }
    track.insert(insertAt, (insertAt == track.size() ? " " : "") + key + (insertAt == track.size() ? "" : " "));
    timeline.replace(at + 1, lineEnd - at - 1, track);
  }
  return timeline;
}

TEST_F(StudioScriptTest, CameraKeysPastedIntoTheTimelineReproduceTheFreeCamera) {
  const fs::path keys = dir_ / "keys.txt";
  StudioProcess studio({"--no-audio", "--source-root", root_.string(), "--keys", keys.string()});
  studio.send("seek 100");
  studio.send("screenshot " + (dir_ / "show.png").string());
  studio.send("key f");
  for (const char* k : {"w", "w", "shift+d", "e"}) studio.send(std::string("key ") + k);
  studio.send("screenshot " + (dir_ / "free.png").string());
  studio.send("key k");
  studio.status();
  EXPECT_FALSE(loadPng(dir_ / "show.png").rgba == loadPng(dir_ / "free.png").rgba);  // the camera did move

  const std::string keyLines = readAll(keys);
  ASSERT_NE(keyLines.find("uOrigin.x"), std::string::npos) << keyLines;
  EXPECT_NE(keyLines.find("uFovBias"), std::string::npos);
  const fs::path timelinePath = root_ / "content" / "timeline.txt";
  writeAll(timelinePath, pasteKeys(readAll(timelinePath), 4, keyLines));
  studio.send("key f");  // back to the timeline's camera, now with the pasted keys
  studio.send("wait 0");
  EXPECT_TRUE(studio.errors().empty());
  studio.send("screenshot " + (dir_ / "pasted.png").string());
  studio.status();
  EXPECT_TRUE(loadPng(dir_ / "free.png").rgba == loadPng(dir_ / "pasted.png").rgba);
  EXPECT_EQ(studio.finish(), 0);
}

// Interleaved stereo samples of a WAV file.
std::vector<float> readWav(const fs::path& wav) {
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << wav;
  if (file == nullptr) return {};
  EXPECT_EQ(info.channels, 2);
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

double rms(const fs::path& wav, long long& frames) {
  const std::vector<float> samples = readWav(wav);
  frames = static_cast<long long>(samples.size() / 2);
  double sum = 0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

TEST_F(StudioScriptTest, PatchEditIsHeardAfterTheRerender) {
  StudioProcess studio({"--source-root", root_.string()});
  auto listen = [&](const fs::path& wav) {
    studio.send("seek 4");
    studio.send("record " + wav.string());
    studio.send("play");
    studio.send("wait 0.5");
    studio.send("pause");
    studio.send("record stop");
    return studio.status();
  };
  const StudioProcess::Status after = listen(dir_ / "before.wav");
  EXPECT_NEAR(after.seconds, 4.0 / static_cast<double>(124.0f / 60.0f) + 0.5, 1e-4);
  // What was played is the song from the seek on, sample for sample, as the song tool
  // renders it at that frame.
  const long long seekFrame = after.audioFrame - 22050;
  char span[128];
  std::snprintf(span, sizeof span, " --from %.9f --to %.9f", static_cast<double>(seekFrame) / 44100.0,
                static_cast<double>(seekFrame + 22050) / 44100.0);
  const std::string song = std::string(SONG_BINARY) + " '" + (dir_ / "song.wav").string() + "'" + span + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(song.c_str()), 0);
  EXPECT_TRUE(readWav(dir_ / "before.wav") == readWav(dir_ / "song.wav"));
  // The whole mix a tenth as loud: the root's old expression goes under a new gain.
  const fs::path patch = root_ / "content" / "patch.txt";
  std::string patchText = readAll(patch);
  const auto rootAt = patchText.find("shared root = ");
  ASSERT_NE(rootAt, std::string::npos);
  const auto rootEnd = patchText.find('\n', rootAt);
  const std::string rootExpression = patchText.substr(rootAt + 14, rootEnd - rootAt - 14);
  patchText.replace(rootAt, rootEnd - rootAt,
                    "shared root = Multiply(studio.test.level, 0.1)\nshared studio.test.level = " + rootExpression);
  writeAll(patch, patchText);
  studio.send("wait 0");
  EXPECT_TRUE(studio.errors().empty());
  listen(dir_ / "after.wav");
  long long framesBefore = 0, framesAfter = 0;
  const double loud = rms(dir_ / "before.wav", framesBefore), quiet = rms(dir_ / "after.wav", framesAfter);
  EXPECT_EQ(framesBefore, 22050);
  EXPECT_EQ(framesAfter, 22050);
  EXPECT_GT(loud, 1e-3);
  EXPECT_NEAR(quiet / loud, 0.1, 0.01);

  // A patch that does not compile is reported; the last good render keeps playing.
  writeAll(patch, replaceOnce(readAll(patch), "Multiply(studio.test.level, 0.1)", "Multiply(nowhere, 0.1)"));
  studio.send("wait 0");
  const std::vector<std::string> errors = studio.errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("patch.txt:"), std::string::npos) << errors.front();
  listen(dir_ / "still.wav");
  long long framesStill = 0;
  EXPECT_NEAR(rms(dir_ / "still.wav", framesStill) / quiet, 1.0, 1e-6);
  EXPECT_EQ(studio.finish(), 0);
}

// The frames of interleaved stereo that carry sound (any sample not zero), in order.
std::vector<std::array<float, 2>> soundingFrames(const std::vector<float>& samples) {
  std::vector<std::array<float, 2>> frames;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
    if (samples[i] != 0.0f || samples[i + 1] != 0.0f) frames.push_back({samples[i], samples[i + 1]});
  return frames;
}

std::vector<StudioProcess::Status> statusLines(const std::string& output) {
  std::vector<StudioProcess::Status> lines;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    StudioProcess::Status s;
    int width = 0, height = 0;
    if (std::sscanf(l.c_str(), "beat %lf seconds %lf audio-frame %lld section %d playing %d size %dx%d", &s.beat,
                    &s.seconds, &s.audioFrame, &s.section, &s.playing, &width, &height) == 7) {
      s.size = std::to_string(width) + "x" + std::to_string(height);
      lines.push_back(s);
    }
  }
  return lines;
}

// In a window (on a virtual X server), with SDL's disk audio driver writing what the
// sound device is given to a file: the sound starts at the picture's position, stops
// while paused, and the picture follows the sound; the picture is drawn at the
// window's size, and again at its new size when it changes.
TEST_F(StudioScriptTest, WindowPlaysTheSongFromThePictureAndDrawsAtTheWindowSize) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh installs it)";
  constexpr double kFramesPerSecond = 44100.0;
  // What the song sounds like from beat 4, from the headless studio.
  {
    StudioProcess headless({"--source-root", root_.string()});
    for (const char* c : {"seek 4", "record REF", "play", "wait 3", "pause", "record stop"})
      headless.send(std::regex_replace(c, std::regex("REF"), (dir_ / "reference.wav").string()));
    headless.status();
    ASSERT_EQ(headless.finish(), 0);
  }

  const fs::path script = dir_ / "window.txt", device = dir_ / "device.raw";
  std::ofstream(script) << "seek 4\nready\nstatus\nplay\nwait 4\npause\nstatus\nwait 0.5\nstatus\n"
                        << "seek 4\nkey h\nsize 200x120\nwait 1\nstatus\nscreenshot " << (dir_ / "window.png").string()
                        << "\nquit\n";
  const std::string command = "xvfb-run -a -s '-screen 0 640x480x24' env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                              device.string() + "' " + STUDIO_BINARY + " --size 160x90 --source-root '" +
                              root_.string() + "' --script '" + script.string() + "' > '" + (dir_ / "out.txt").string() +
                              "' 2> '" + (dir_ / "err.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << readAll(dir_ / "err.txt");
  const std::vector<StudioProcess::Status> status = statusLines(readAll(dir_ / "out.txt"));
  ASSERT_EQ(status.size(), 4u) << readAll(dir_ / "out.txt") << readAll(dir_ / "err.txt");

  // Drawn at the window's size, seek placed as headless.
  EXPECT_EQ(status[0].size, "160x90");
  EXPECT_NEAR(status[0].beat, 4.0, 1e-4);
  EXPECT_EQ(status[0].playing, 0);

  // The device was given the song from the seek on, frame for frame (with silence
  // wherever it waited for the render or was paused).
  std::vector<float> deviceSamples(fs::file_size(device) / sizeof(float));
  std::ifstream(device, std::ios::binary).read(reinterpret_cast<char*>(deviceSamples.data()),
                                               static_cast<std::streamsize>(deviceSamples.size() * sizeof(float)));
  const auto played = soundingFrames(deviceSamples), reference = soundingFrames(readWav(dir_ / "reference.wav"));
  ASSERT_GT(played.size(), static_cast<std::size_t>(0.1 * kFramesPerSecond)) << "too little was played in 4 s";
  ASSERT_GT(reference.size(), static_cast<std::size_t>(2.5 * kFramesPerSecond));
  std::size_t same = 0;
  while (same < std::min(played.size(), reference.size()) && played[same] == reference[same]) ++same;
  EXPECT_EQ(same, std::min(played.size(), reference.size())) << "the played sound departs from the song there";
  // Paused, nothing more is played: the file ends in silence.
  std::size_t trailing = 0;
  for (auto i = deviceSamples.size(); i >= 2 && deviceSamples[i - 1] == 0.0f && deviceSamples[i - 2] == 0.0f; i -= 2) ++trailing;
  EXPECT_GT(trailing, static_cast<std::size_t>(0.25 * kFramesPerSecond));

  // The picture follows what was heard: never ahead of the sound, behind it by no more
  // than the sound device's queue. Paused, it holds.
  const long long pictureFrames = status[1].audioFrame - status[0].audioFrame;
  EXPECT_EQ(status[1].playing, 0);
  EXPECT_LE(pictureFrames, static_cast<long long>(played.size()));
  EXPECT_GE(pictureFrames, static_cast<long long>(played.size()) - static_cast<long long>(0.1 * kFramesPerSecond));
  EXPECT_EQ(status[2].audioFrame, status[1].audioFrame);

  // A new window size: the picture is drawn at it, the same as the capture tool's still.
  EXPECT_EQ(status[3].size, "200x120");
  const std::string capture = std::string(CAPTURE_BINARY) + " --size 200x120 --beats 4 --out '" + (dir_ / "capture").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(capture.c_str()), 0);
  const Image window = loadPng(dir_ / "window.png"), still = loadPng(dir_ / "capture" / "beat-4.png");
  EXPECT_EQ(window.width, 200);
  EXPECT_EQ(window.height, 120);
  EXPECT_TRUE(window.rgba == still.rgba);
}

}  // namespace
