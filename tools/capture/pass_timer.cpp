/*
 * Times each drawn pass on the GPU. As a pass observer it opens a GL_TIME_ELAPSED query before a
 * draw and ends it after, keeping each pass index with its query in drawing order. collect waits
 * for every result, turns nanoseconds into milliseconds and frees the queries. printPassTimes then
 * lays the times out against the pass table. Only one time-elapsed query may be active at once, so
 * beforeDraw and afterDraw must alternate.
 */
#include "tools/capture/pass_timer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace capture {

void PassTimer::beforeDraw(int pass) {
  // The GL overlaps a pass with the end of the one before; waiting first keeps each
  // pass's time its own.
  glFinish();
  // A fresh query for each pass; collect deletes it.
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_TIME_ELAPSED, query);
  queries_.push_back({pass, query});
}

void PassTimer::afterDraw(int) { glEndQuery(GL_TIME_ELAPSED); }

std::vector<PassTime> PassTimer::collect() {
  std::vector<PassTime> times;
  for (const auto& [pass, query] : queries_) {
    GLuint64 ns = 0;
    // GL_QUERY_RESULT blocks until the GPU has the value.
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
    glDeleteQueries(1, &query);
    // Nanoseconds to milliseconds: 2,500,000 ns becomes 2.5 ms.
    times.push_back({pass, static_cast<double>(ns) * 1e-6});
  }
  queries_.clear();
  return times;
}

void printPassTimes(const char* title, const std::vector<PassTime>& times) {
  std::printf("%s\n  pass  program  target      ms\n", title);
  double total = 0.0;
  const PassTime* heaviest = nullptr;
  for (const PassTime& time : times) {
    total += time.ms;
    if (!heaviest || time.ms > heaviest->ms) heaviest = &time;
    // Destination 0 is the screen; any other destination is printed less one, so destination 3
    // shows as 2.
    const auto& desc = render::kPassTable[static_cast<std::size_t>(time.pass)];
    std::printf("  %4d  %7d  %6s  %8.3f\n", time.pass, desc.program,
                desc.destination == 0 ? "screen" : std::to_string(desc.destination - 1).c_str(), time.ms);
  }
  // Example: a total of 8 ms prints 125 frames per second.
  std::printf("  total %.3f ms (%.1f frames per second)", total, total > 0 ? 1000.0 / total : 0.0);
  if (heaviest) std::printf("; heaviest: pass %d (%.3f ms)", heaviest->pass, heaviest->ms);
  std::printf("\n");
}

}  // namespace capture
