/*
 * Runs the two choreography reports. runContactSheet parses a section list, starts its own engine
 * and draws each section at the beats sheetBeats chooses. It composes the stills into one RGB PNG
 * and prints their shot metrics. runFlashReport counts large-area flashes in a rendered video and
 * maps each frame back to a section through --from and the tempo. It prints the most flashes in
 * any one second per section and returns 1 when any second exceeds kFlashesPerSecondLimit. Both
 * print their own errors and return an exit code.
 */
#include "tools/capture/shot_tools.h"

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "timeline/tables.h"
#include "tools/capture/capture.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/flashes.h"

namespace capture {
namespace {

// An integer parse of the whole text, in 0..kSectionCount-1: "3.0", " 3" and empty text fail.
bool parseSection(const std::string& text, int& section) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), section);
  return ec == std::errc{} && end == text.data() + text.size() && section >= 0 && section < timeline::kSectionCount;
}

// "all", or a comma-separated list of section numbers and ranges "A-B".
bool parseSectionList(const std::string& list, std::vector<int>& sections, std::string& error) {
  if (list == "all") {
    for (int s = 0; s < timeline::kSectionCount; ++s) sections.push_back(s);
    return true;
  }
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    const auto dash = item.find('-');
    int first = 0, last = 0;
    // A plain number is a one-section range, so "5" sets first and last to 5. "9-12" adds 9
    // through 12, while "12-9" fails. "-3" splits into an empty first part and fails.
    const bool ok = dash == std::string::npos
                        ? parseSection(item, first) && parseSection(item, last)
                        : parseSection(item.substr(0, dash), first) && parseSection(item.substr(dash + 1), last);
    if (!ok || last < first) {
      error = "section '" + item + "' is not a section number 0 to 37 or a range A-B of them";
      return false;
    }
    for (int s = first; s <= last; ++s) sections.push_back(s);
  }
  // Empty text yields no items and fails here. Duplicates are kept and left to the caller.
  if (sections.empty()) error = "no sections given";
  return !sections.empty();
}

// The first section whose end lies past the beat, which assumes the table is in beat order. Beats
// at or past the show's end give -1.
int sectionAtBeat(double beat) {
  const auto& table = timeline::sections();
  for (int s = 0; s < timeline::kSectionCount; ++s) {
    if (beat < static_cast<double>(table[static_cast<std::size_t>(s)].endBeat)) return s;
  }
  return -1;
}

}  // namespace

int runContactSheet(const ContactSheetRequest& request) {
  std::vector<int> sections;
  std::string error;
  if (!parseSectionList(request.sections, sections, error)) {
    std::cerr << "roadshow-capture: " << error << "\n";
    return 1;
  }
  // Sorted and deduplicated, so "3,1-4" draws sections 1 to 4 once each, in order.
  std::sort(sections.begin(), sections.end());
  sections.erase(std::unique(sections.begin(), sections.end()), sections.end());

  Engine engine;
  if (!engine.start(request.width, request.height, error)) {
    std::cerr << "roadshow-capture: " << error << "\n";
    return 1;
  }
  std::vector<SheetStill> stills;
  // Times only the drawing and readback, not the engine start or the composing.
  const auto started = std::chrono::steady_clock::now();
  for (int s : sections) {
    const auto& section = timeline::sections()[static_cast<std::size_t>(s)];
    for (double beat : sheetBeats(section.startBeat, section.endBeat)) {
      engine.drawFrameAt(beat / static_cast<double>(request.beatsPerSecond), request.fps, request.beatsPerSecond);
      if (glGetError() != GL_NO_ERROR) {
        std::cerr << "roadshow-capture: a GL error occurred drawing beat " << beat << "\n";
        return 1;
      }
      stills.push_back({s, beat, engine.readScreen()});
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const SheetImage sheet = composeContactSheet(stills, request.width, request.height);
  // The sheet is 3-channel with tightly packed rows.
  if (stbi_write_png(request.path.c_str(), sheet.width, sheet.height, 3, sheet.rgb.data(), sheet.width * 3) == 0) {
    std::cerr << "roadshow-capture: cannot write " << request.path << "\n";
    return 1;
  }
  std::cout << "wrote " << request.path << " (" << sheet.width << "x" << sheet.height << ", " << stills.size()
            << " stills in " << seconds << " s, " << seconds / static_cast<double>(stills.size())
            << " s each)\n";
  std::cout << formatShotMetrics(measureShots(stills, request.width, request.height));
  return 0;
}

int runFlashReport(const std::string& videoPath, double fromBeat, double fps, float beatsPerSecond) {
  FlashReport report;
  std::string error;
  if (!countVideoFlashes(videoPath, fps, report, error)) {
    std::cerr << "roadshow-capture: " << error << "\n";
    return 1;
  }
  // Frame k shows the time fromBeat + k / fps seconds into the video.
  auto sectionOfFrame = [&](std::size_t frame) {
    // Example: at 60 fps and 2 beats per second with --from 8, frame 90 is 1.5 s in, which is beat
    // 11.
    return sectionAtBeat(fromBeat + static_cast<double>(frame) / fps * static_cast<double>(beatsPerSecond));
  };
  std::printf("%zu frames at %g fps, %zu large-area flashes\nsection  most-flashes-in-one-second\n", report.frames,
              fps, report.flashFrames.size());
  int worst = 0;
  std::size_t first = 0;
  // Splits the frames into runs that stay in one section and scores each run on its own. The inner
  // loop always advances at least one frame, because frame first matches its own section. Frames
  // past the show's end form a run reported as section -1.
  while (first < report.frames) {
    const int section = sectionOfFrame(first);
    std::size_t last = first;
    while (last < report.frames && sectionOfFrame(last) == section) ++last;
    const int most = mostFlashesInOneSecond(report.flashFrames, fps, first, last);
    worst = std::max(worst, most);
    std::printf("%7d  %d\n", section, most);
    first = last;
  }
  std::printf("most in any one second: %d (limit %d): %s\n", worst, kFlashesPerSecondLimit,
              worst > kFlashesPerSecondLimit ? "FAIL" : "pass");
  // Fails only when some second exceeds the limit; a count equal to the limit passes.
  return worst > kFlashesPerSecondLimit ? 1 : 0;
}

}  // namespace capture
