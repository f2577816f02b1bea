// roadshow-capture: renders the show headless (EGL, no X server) into still images,
// texture dumps, program sources, pass timings or a video with its soundtrack.
#include <CLI/CLI.hpp>
#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "engine/show_start.h"
#include "render/passes.h"
#include "render/programs.h"
#include "render/targets.h"
#include "render/text_table.h"
#include "synth/song_format.h"
#include "timeline/tables.h"
#include "tools/capture/capture.h"
#include "tools/capture/heatmap.h"
#include "tools/capture/pass_timer.h"
#include "tools/capture/shot_tools.h"
#include "tools/capture/video.h"
#include "tools/common/screen_size.h"

namespace {

namespace fs = std::filesystem;

// How many textures writeTexturePngs reads back, indices 0 to 6; each one yields five PNGs, so 35
// files in all.
constexpr int kGeneratedTextures = 7;

// One still to draw. Requests are sorted by beat before drawing. The token keeps the user's
// spelling, so "--beats 8.0" writes beat-8.0.png, not beat-8.png.
struct Request {
  std::string token;  // as typed, names the file
  double beat;
};

// Accepts only text that from_chars reads in full as a finite double. "12abc", " 3", "+3", "inf",
// "nan" and empty text all give nullopt.
std::optional<double> parseNumber(const std::string& text) {
  double value = 0.0;
  auto [p, e] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (e != std::errc{} || p != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Appends comma-separated items and fails on an empty one, so "a,,b" and ",a" fail. A trailing
// "a," passes, because getline reports no item after the last comma. An empty list collects
// nothing and returns false.
bool splitList(const std::string& list, std::vector<std::string>& items) {
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (item.empty()) return false;
    items.push_back(item);
  }
  return !items.empty();
}

// The end beat of the last section is the length of the show: valid beats lie in [0,
// timelineEnd()). The section table must not be empty.
float timelineEnd() { return timeline::sections().back().endBeat; }

// Creates the folder and proves it can be written to.
bool prepareFolder(const std::string& folder, std::string& error) {
  // Opening a probe file is what proves write access, since an existing folder may still refuse
  // new files. An error from removing the probe afterwards is ignored.
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path probe = fs::path(folder) / ".roadshow-write-test";
  std::ofstream out(probe);
  if (ec || !out) {
    error = "cannot write to folder '" + folder + "'";
    return false;
  }
  out.close();
  fs::remove(probe, ec);
  return true;
}

// The stride is width*channels bytes, so rows must be tightly packed with the top row first.
// stbi_write_png returns 0 on failure.
bool writePng(const fs::path& path, int width, int height, int channels, const std::uint8_t* pixels) {
  return stbi_write_png(path.c_str(), width, height, channels, pixels, width * channels) != 0;
}

// Writes program-00.frag, program-01.frag and so on, one per program index, plus loader.frag.
// Binary mode keeps the source byte for byte. main ignores the returned 0.
int dumpPrograms(const std::string& folder) {
  for (int p = 0; p < render::kProgramCount; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "program-%02d.frag", p);
    std::ofstream(fs::path(folder) / name, std::ios::binary) << render::assembleProgramSource(p);
  }
  std::ofstream(fs::path(folder) / "loader.frag", std::ios::binary) << render::kLoaderSource;
  std::cout << "wrote " << render::kProgramCount << " programs and the loader to " << folder << "\n";
  return 0;
}

// Maps each channel group of a float texture to 0..255 by the range that holds all but
// the brightest and darkest hundredth of its values, so that noise around 0.5, heights in
// the hundreds and a few very bright stars all stay visible. A value that fills more than
// a quarter of the texels (the "no ink here" distance of empty atlas cells, say) is left
// out of the range so that it does not flatten everything else.
std::pair<float, float> visibleRange(std::vector<float> values) {
  // An empty input (every texel non-finite, say) gives 0..0, which the caller turns into a zero
  // scale.
  if (values.empty()) return {0.0f, 0.0f};
  std::sort(values.begin(), values.end());
  // Longest run of equal values in the sorted copy. On a tie the smallest value wins, since only a
  // strictly longer run replaces the best.
  const auto mostCommon = [&values] {
    float best = values.front();
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < values.size();) {
      std::size_t j = i;
      while (j < values.size() && values[j] == values[i]) ++j;
      if (j - i > bestRun) best = values[i], bestRun = j - i;
      i = j;
    }
    return std::pair{best, bestRun};
  }();
  // Example: of 100 values, 30 are 1.0; 30*4 = 120 > 100, so the 1.0s are dropped and the
  // percentiles come from the other 70. A texture of one value throughout keeps it and gets lo ==
  // hi.
  if (mostCommon.second * 4 > values.size() && mostCommon.second < values.size()) {
    std::erase(values, mostCommon.first);
  }
  // Takes index floor(fraction*(n-1)). With n = 70, the 1% point is index 0 and the 99% point is
  // index 68.
  const auto at = [&values](double fraction) {
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
  };
  return {at(0.01), at(0.99)};
}

// Each texture is read back as RGBA floats, and every channel group gets its own range, so a dim
// alpha is not crushed by bright colour.
void writeTexturePngs(const capture::Engine& engine, const std::string& folder) {
  for (int texture = 0; texture < kGeneratedTextures; ++texture) {
    std::int32_t width = 0, height = 0;
    const auto texels = engine.readTexture(texture, width, height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Texels are four floats each. firstChannel and channels select a contiguous slice: (0,3) for
    // rgb, (3,1) for alpha.
    auto writeGroup = [&](int firstChannel, int channels, const char* suffix) {
      std::vector<float> values;
      values.reserve(count * static_cast<std::size_t>(channels));
      for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
          const float v = texels[4 * i + static_cast<std::size_t>(firstChannel + c)];
          // Only finite values enter the range, so one NaN or infinity cannot stretch it.
          if (std::isfinite(v)) values.push_back(v);
        }
      }
      const auto [lo, hi] = visibleRange(std::move(values));
      // Maps lo to 0 and hi to 255. For example, with lo 0.2 and hi 0.7 the scale is 510, so 0.45
      // becomes 127.5 and is truncated to 127. Values outside the range clamp to 0 or 255.
      const float scale = hi > lo ? 255.0f / (hi - lo) : 0.0f;
      std::vector<std::uint8_t> pixels(count * static_cast<std::size_t>(channels));
      for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // GL rows start at the bottom. Reading source row height-1-y puts the top of the texture
        // in PNG row 0.
        const std::size_t src = (static_cast<std::size_t>(height) - 1 - y) * static_cast<std::size_t>(width);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
          for (int c = 0; c < channels; ++c) {
            const float v = texels[4 * (src + x) + static_cast<std::size_t>(firstChannel + c)];
            pixels[(y * static_cast<std::size_t>(width) + x) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(std::clamp((v - lo) * scale, 0.0f, 255.0f));
          }
        }
      }
      char name[64];
      std::snprintf(name, sizeof name, "texture-%d-%s.png", texture, suffix);
      writePng(fs::path(folder) / name, width, height, channels, pixels.data());
      std::cout << name << ": " << width << "x" << height << ", range " << lo << " to " << hi << "\n";
    };
    writeGroup(0, 3, "rgb");
    writeGroup(3, 1, "alpha");
    // Channels that are separate layers (the font atlas) read best one at a time.
    writeGroup(0, 1, "red");
    writeGroup(1, 1, "green");
    writeGroup(2, 1, "blue");
  }
}

}  // namespace

// Every option is checked before any folder is made or GL starts. The work then runs in a fixed
// order: program dump, engine start, profile report, textures, stills in beat order, and the video
// last.
int main(int argc, char** argv) {
  CLI::App app{"roadshow-capture: renders the show without a window"};
  std::string size = "1280x720", beatList, sectionList, outFolder, programFolder, textureFolder, videoPath;
  std::string contactSheetPath, flashVideoPath;
  double fps = 60.0;
  std::optional<double> fromBeat, toBeat;
  bool profile = false, heatmap = false;
  app.add_option("--size", size, "image size WxH (default 1280x720)");
  app.add_option("--beats", beatList, "comma-separated beat times; writes OUT/beat-B.png for each");
  app.add_option("--sections", sectionList, "comma-separated section numbers or 'all'; one still in the middle of each");
  app.add_option("--out", outFolder, "folder for the stills");
  app.add_option("--fps", fps, "frame rate through which the show's state is advanced (default 60)");
  app.add_flag("--profile", profile, "print each program's compile time and each pass's GPU time");
  app.add_flag("--heatmap", heatmap,
               "with --beats/--sections and --out: write the distance-field evaluations per pixel of the "
               "scene main and reflection passes as heatmap-B-*.png and print their mean and 99th percentile");
  app.add_option("--dump-programs", programFolder, "write the assembled source of each program to this folder");
  app.add_option("--textures", textureFolder, "write the seven generated textures as PNG to this folder");
  app.add_option("--video", videoPath, "render a video with its soundtrack to this file (e.g. show.mp4)");
  app.add_option("--from", fromBeat, "first beat of the video (default 0)");
  app.add_option("--to", toBeat, "end beat of the video (default: the end of the show)");
  app.add_option("--contact-sheet", contactSheetPath,
                 "write the --sections (default all) at their quarter, middle and three-quarter points "
                 "into one labelled PNG and print the shot metrics");
  app.add_option("--flashes", flashVideoPath,
                 "count the large-area flashes of a rendered video that starts at --from, per second at --fps");
  // Returns from main on --help or on a parse error.
  CLI11_PARSE(app, argc, argv);

  // Prefixes the tool name and yields exit code 1, so each check reads return fail(...).
  auto fail = [](const std::string& message) {
    std::cerr << "roadshow-capture: " << message << "\n";
    return 1;
  };

  std::int32_t width = 0, height = 0;
  if (!toolcommon::parseScreenSize(size, width, height)) return fail("--size must be " + toolcommon::screenSizeRule() + ", got '" + size + "'");
  // Written negated so that NaN, which fails every comparison, is rejected too.
  if (!(fps > 0.0 && fps <= 1000.0)) return fail("--fps must be above 0 and at most 1000");
  // The flash report only reads an existing video and needs no engine. It returns at once, so the
  // still, texture and video options are ignored.
  if (!flashVideoPath.empty()) return capture::runFlashReport(flashVideoPath, fromBeat.value_or(0.0), fps, engine::builtinBeatsPerSecond());
  // The contact sheet starts its own engine and treats an empty --sections as all. It also returns
  // before the remaining options are looked at.
  if (!contactSheetPath.empty()) {
    return capture::runContactSheet({contactSheetPath, sectionList.empty() ? "all" : sectionList, width, height, fps,
                                     engine::builtinBeatsPerSecond()});
  }

  std::vector<Request> requests;
  if (!beatList.empty()) {
    std::vector<std::string> items;
    if (!splitList(beatList, items)) return fail("--beats must be a comma-separated list of numbers");
    for (const auto& item : items) {
      const auto beat = parseNumber(item);
      // The end beat itself belongs to no section, so it is rejected.
      if (!beat || *beat < 0.0 || *beat >= timelineEnd()) {
        return fail("beat '" + item + "' is not a number from 0 up to (not including) " +
                    std::to_string(static_cast<int>(timelineEnd())));
      }
      requests.push_back({item, *beat});
    }
  }
  if (!sectionList.empty()) {
    std::vector<std::string> items;
    // "all" expands to the indices as text, so they go through the same parsing as a typed list.
    if (sectionList == "all") {
      for (int s = 0; s < timeline::kSectionCount; ++s) items.push_back(std::to_string(s));
    } else if (!splitList(sectionList, items)) {
      return fail("--sections must be 'all' or a comma-separated list of section numbers");
    }
    for (const auto& item : items) {
      const auto index = parseNumber(item);
      // Only whole, in-range numbers pass: "3" and "3.0" are accepted, "3.5" and "-1" are not.
      if (!index || *index < 0 || *index >= timeline::kSectionCount || *index != std::floor(*index)) {
        return fail("section '" + item + "' is not a whole number from 0 to 37");
      }
      const auto& section = timeline::sections()[static_cast<std::size_t>(*index)];
      // The middle of the section: a section from beat 16 to 24 is drawn at beat 20. The
      // ostringstream token prints it as "20", giving beat-20.png; a midpoint of 20.5 prints as
      // "20.5".
      const double beat = 0.5 * (static_cast<double>(section.startBeat) + static_cast<double>(section.endBeat));
      std::ostringstream token;
      token << beat;
      requests.push_back({token.str(), beat});
    }
  }
  if (!requests.empty() && outFolder.empty()) return fail("--beats and --sections need --out FOLDER");
  if (heatmap && requests.empty()) return fail("--heatmap needs --beats or --sections and --out FOLDER");
  // Both profiling and the heatmap install a pass observer, and the heatmap recorder would replace
  // the timer. A video drawn with heatmap instrumentation would show counts instead of the show.
  if (heatmap && (profile || !videoPath.empty())) return fail("--heatmap cannot be combined with --profile or --video");
  // With nothing asked for, prints the help and fails rather than starting GL for no output.
  if (requests.empty() && programFolder.empty() && textureFolder.empty() && videoPath.empty() && !profile) {
    std::cerr << app.help() << "\n";
    return fail("nothing to do: give --beats/--sections with --out, --textures, --dump-programs, --video or --profile");
  }

  if (!videoPath.empty()) {
    // The defaults cover the whole show. The negated test also rejects NaN and an empty or
    // reversed stretch.
    const double from = fromBeat.value_or(0.0), to = toBeat.value_or(timelineEnd());
    if (!(from >= 0.0 && to > from && to <= timelineEnd())) {
      return fail("--from and --to must satisfy 0 <= from < to <= " + std::to_string(static_cast<int>(timelineEnd())));
    }
  }

  std::string error;
  // The ffmpeg trial run comes before folders are made and before the engine starts, so an
  // unusable output fails before any rendering.
  if (!videoPath.empty() && !capture::checkVideoOutput(videoPath, error)) return fail(error);
  for (const std::string* folder : {&outFolder, &programFolder, &textureFolder}) {
    if (!folder->empty() && !prepareFolder(*folder, error)) return fail(error);
  }
  if (!programFolder.empty()) dumpPrograms(programFolder);
  // Dumping the program sources needs no engine, so a run asking only for that ends here.
  if (requests.empty() && textureFolder.empty() && videoPath.empty() && !profile) return 0;

  capture::Engine engine;
  // Heatmap runs build the scene with the recorder's instrumentation; all others use a
  // default-constructed SceneInstrumentation.
  if (!engine.start(width, height, error, heatmap ? capture::heatmapInstrumentation() : render::SceneInstrumentation{}))
    return fail(error);
  const float beatsPerSecond = engine::builtinBeatsPerSecond();

  // Compile and warm-up times are read back from the engine after start; they are only printed
  // here.
  if (profile) {
    double total = 0.0;
    std::printf("program compile times (s):\n");
    for (const auto& p : engine.programReports()) {
      std::printf("  program %2d  %.3f\n", p.program, p.compileSeconds);
      total += p.compileSeconds;
    }
    std::printf("  all programs %.3f s\nwarm-up (texture generation and first chain) %.3f s\n", total,
                engine.warmUpSeconds());
  }
  if (!textureFolder.empty()) writeTexturePngs(engine, textureFolder);

  // Sorted ascending by beat; stable_sort keeps the typed order of equal beats, --beats before
  // --sections.
  std::stable_sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) { return a.beat < b.beat; });
  capture::PassTimer timer;
  capture::HeatmapRecorder heat;
  for (const auto& request : requests) {
    // Beats become seconds at the built-in tempo: at 2 beats per second, beat 32 is drawn at 16 s.
    const double seconds = request.beat / static_cast<double>(beatsPerSecond);
    // The observer is installed only around this frame's draw and cleared right after, so the
    // readback is neither timed nor counted.
    if (profile) render::setPassObserver(&timer);
    if (heatmap) render::setPassObserver(&heat);
    engine.drawFrameAt(seconds, fps, beatsPerSecond);
    render::setPassObserver(nullptr);
    // Any GL error aborts the run, and no file is written for this beat.
    if (glGetError() != GL_NO_ERROR) return fail("a GL error occurred drawing beat " + request.token);
    // collect waits for this frame's query results and empties the timer for the next request.
    if (profile) capture::printPassTimes(("beat " + request.token + " pass times:").c_str(), timer.collect());
    if (heatmap) {
      if (!capture::reportHeatmaps(heat.take(), outFolder, request.token, error)) return fail(error);
      continue;  // the screen image of an instrumented build shows counts, not the show
    }
    const auto pixels = engine.readScreen();
    const fs::path path = fs::path(outFolder) / ("beat-" + request.token + ".png");
    if (!writePng(path, width, height, 4, pixels.data())) return fail("cannot write " + path.string());
    std::cout << "wrote " << path.string() << "\n";
  }

  // Rendered after every still with the same engine. renderVideo gets the same from/to defaults
  // that were checked above.
  if (!videoPath.empty()) {
    capture::VideoRequest video;
    video.path = videoPath;
    video.fromBeat = fromBeat.value_or(0.0);
    video.toBeat = toBeat.value_or(timelineEnd());
    video.fps = fps;
    video.beatsPerSecond = beatsPerSecond;
    if (!capture::renderVideo(engine, video, error)) return fail(error);
  }
  return 0;
}
