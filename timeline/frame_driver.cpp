/*
 * Drives one frame from a beat time: finds the section, evaluates its tracks into the slots of the
 * one shared FrameState, lets specially named tracks update the view, frustum, shake, wheel, sign
 * and satellite matrices, then walks the section's pass list, uploading every value and matrix
 * before each full-screen draw. advanceFrameState is the GL-free half and can run alone to keep
 * the state moving between drawn frames. Wheel steering and the pending shake carry over between
 * frames, so frames must be advanced in time order.
 */
#include "timeline/frame_driver.h"

#include <algorithm>
#include <string_view>

#include "platform/gl.h"
#include "render/lens_dirt.h"
#include "render/passes.h"
#include "render/programs.h"
#include "render/text_table.h"
#include "timeline/tables.h"

namespace timeline {
namespace {

// Tracks that do more than set their uniform, recognised by name regardless of case.
enum class TrackRole { Plain, CarLight, Origin, CameraShake, Angles, SatelliteRotate, SignRotate, FovBias, WheelPos };

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Checks the nine car-light names first, then the named roles; any other name is Plain and only
// sets its own uniform, so "UCARMID1" gives CarLight and "uWheelPos" gives WheelPos.
TrackRole roleOf(std::string_view name) {
  constexpr std::string_view kCarLights[] = {"uCarTop0",    "uCarMid0", "uCarBottom0", "uCarTop1",   "uCarMid1",
                                             "uCarBottom1", "uCarTop2", "uCarMid2",    "uCarBottom2"};
  for (std::string_view light : kCarLights) {
    if (equalsIgnoringCase(name, light)) return TrackRole::CarLight;
  }
  constexpr std::pair<std::string_view, TrackRole> kRoles[] = {
      {"uOrigin", TrackRole::Origin},         {"uCameraShake", TrackRole::CameraShake},
      {"uAngles", TrackRole::Angles},         {"uSceneSatRotate", TrackRole::SatelliteRotate},
      {"uSignRotate", TrackRole::SignRotate}, {"uFovBias", TrackRole::FovBias},
      {"uWheelPos", TrackRole::WheelPos}};
  for (const auto& [roleName, role] : kRoles) {
    if (equalsIgnoringCase(name, roleName)) return role;
  }
  return TrackRole::Plain;
}

// The role of every text id, resolved by name once: tracks name their uniform by id, so
// no frame compares names.
const std::array<TrackRole, render::kTextCount>& rolesByText() {
  // Built on the first call only, as a function-local static, so later frames just index it by
  // text id.
  static const std::array<TrackRole, render::kTextCount> roles = [] {
    std::array<TrackRole, render::kTextCount> byText{};
    for (render::TextId id = 0; id < render::kTextCount; ++id) byText[static_cast<std::size_t>(id)] = roleOf(render::textOf(id));
    return byText;
  }();
  return roles;
}

// Rz(z) * Rx(x) * Ry(y), the left pair first.
Mat4 eulerRotation(const std::array<float, kMaxComponents>& angles) {
  // angles holds x, y, z in slots 0, 1, 2; with column vectors the Y rotation reaches a point
  // first, then X, then Z.
  const Mat4 zx = mat4Mul(rotationZ(angles[2]), rotationX(angles[0]));
  return mat4Mul(zx, rotationY(angles[1]));
}

// The car lights repeat every two beats; truncation goes through a 32-bit integer.
float loopedCarLightTime(float local) {
  // Example: local 5.3 gives 5.3 - 2 * 2 = 1.3. Truncation goes toward zero, so a negative local
  // keeps its sign: -3 gives -1.
  return local - 2.0f * static_cast<float>(static_cast<std::int32_t>(local * 0.5f));
}

// f is the half-height of the view plane at depth 1 and af its half-width; a tangent of 0.5 at
// 1920 by 1080 gives f = 0.5 and af ≈ 0.889.
void setFrustum(Mat4& frustum, float halfFov, std::int32_t width, std::int32_t height) {
  const float f = tangent(halfFov);
  const float a = static_cast<float>(width) / static_cast<float>(height);
  const float af = a * f;
  // Bottom-left, bottom-right, top-left, top-right at depth 1.
  frustum = {-af, -f, 1, 0, af, -f, 1, 0, -af, f, 1, 0, af, f, 1, 0};
}

// Tracks run in section order and write separate parts of the state: Origin sets view's
// translation column, Angles its upper 3x3. value is the track's own slot, so a shake added to the
// angles is also uploaded as that track's uniform.
void applyDerivedValue(FrameState& state, TrackRole role, std::array<float, kMaxComponents>& value, float seconds,
                       std::int32_t width, std::int32_t height, float delta) {
  switch (role) {
    case TrackRole::Origin:
      state.view[12] = value[0];
      state.view[13] = value[1];
      state.view[14] = value[2];
      state.view[15] = 1.0f;
      break;
    case TrackRole::CameraShake:
      state.pendingShake = {value[0], value[1], value[2]};
      state.shakePending = true;
      break;
    case TrackRole::Angles: {
      // The shake evaluated in an earlier frame moves the camera now.
      if (state.shakePending) {
        applyCameraShake(value[0], value[1], seconds, state.pendingShake);
        state.shakePending = false;
      }
      const Mat4 r = eulerRotation(value);
      // Only the rotation block is replaced, so the Origin translation in column 3 survives.
      for (std::size_t column = 0; column < 3; ++column) {
        for (std::size_t row = 0; row < 3; ++row) state.view[4 * column + row] = r[4 * column + row];
      }
      break;
    }
    case TrackRole::SatelliteRotate:
      state.satellite = upper3x3(eulerRotation(value));
      break;
    case TrackRole::SignRotate:
      state.signOrientation = upper3x3(eulerRotation(value));
      break;
    case TrackRole::FovBias:
      setFrustum(state.frustum, value[0], width, height);
      break;
    case TrackRole::WheelPos:
      stepWheel(state, {value[0], value[1], value[2]}, delta);
      break;
    case TrackRole::Plain:
    case TrackRole::CarLight:
      break;
  }
}

void uploadAnimatedUniforms(const FrameState& state, const Section& section, GLuint program) {
  const auto tracks = paramTracks();
  for (int j = 0; j < section.trackCount; ++j) {
    const ParamTrack& track = tracks[static_cast<std::size_t>(section.firstTrack + j)];
    render::setUniformVector(track.components, glGetUniformLocation(program, render::textOf(track.name)),
                             state.trackValues[static_cast<std::size_t>(j)].data());
  }
  // The five matrices go to every pass; a program that does not declare one gets location -1,
  // which glUniform calls ignore.
  glUniformMatrix4fv(glGetUniformLocation(program, "uV"), 1, GL_FALSE, state.view.data());
  glUniformMatrix4fv(glGetUniformLocation(program, "uFrustum"), 1, GL_FALSE, state.frustum.data());
  glUniformMatrix3fv(glGetUniformLocation(program, "uWheelRot"), 1, GL_FALSE, state.wheelRotation.data());
  glUniformMatrix3fv(glGetUniformLocation(program, "uSignOrientation"), 1, GL_FALSE, state.signOrientation.data());
  glUniformMatrix3fv(glGetUniformLocation(program, "uSceneSat"), 1, GL_FALSE, state.satellite.data());
}

void drawFullScreen(int pass) {
  render::PassObserver* observer = render::passObserver();
  if (observer && observer->suppressDraw()) return;  // replaying only for the uniforms
  if (observer) observer->beforeDraw(pass);
  // The lens-dirt program has its own draw; every other pass covers clip space from -1 to 1 with
  // one rectangle.
  if (render::kPassTable[static_cast<std::size_t>(pass)].program == render::program::kLensDirt) {
    render::drawLensDirt();
  } else {
    glRecti(-1, -1, 1, 1);
  }
  if (observer) observer->afterDraw(pass);
}

}  // namespace

FrameState& frameState() {
  static FrameState state;
  return state;
}

void resetFrameState() { frameState() = FrameState{}; }

// Example: from previous (0, 0, 0) to v = (3, 0, 4), dist is 5, so the angle grows by about 31.4,
// the forward direction is (0.6, 0, 0.8) and the side direction (-0.8, 0.6) in x and z.
void stepWheel(FrameState& state, const std::array<float, 3>& v, float delta) {
  WheelState& w = state.wheel;
  const float dx = v[0] - w.previous[0], dy = v[1] - w.previous[1], dz = v[2] - w.previous[2];
  const float dist = squareRoot(dy * dy + (dz * dz + dx * dx));
  // 2 * 3.1415 radians per unit travelled, vertical travel included.
  w.angle = (dist * 3.1415f) * 2.0f + w.angle;

  const float h = squareRoot(dx * dx + dz * dz);
  std::array<float, 2> side = {-dz, dx};  // zero unless the wheel moved sideways
  if (dist > 0.0f && h > 0.0f) {
    const float fx = dx / dist, fy = dy / dist, fz = dz / dist;
    const float sx = -dz / h, sz = dx / h;
    // Steer by how far the new heading leans along the previous side direction.
    float target = -20.0f * (fx * w.previousSide[0] + fz * w.previousSide[1]);
    target = std::min(std::max(target, -0.785375f), 0.785375f);
    // Eases toward the target by a fraction that grows with frame time: at delta 1/60 it closes
    // 1/12 of the gap, and from delta 0.2 on it jumps straight there.
    const float k = std::min(delta * 5.0f, 1.0f);
    w.steering = w.steering + (target - w.steering) * k;

    // Columns are the side direction, an axis built from side and forward, and forward itself, so
    // column 2 points along the travel.
    const Mat4 basis = {sx, 0, sz, 0, sz * fy, sx * fz - sz * fx, -sx * fy, 0, fx, fy, fz, 0, 0, 0, 0, 1};
    const Mat4 steered = mat4Mul(rotationZ(w.steering), basis);
    state.wheelRotation = upper3x3(mat4Mul(rotationX(w.angle), steered));
    side = {sx, sz};
  }
  w.previous = v;
  // A stop or a purely vertical move leaves previousSide zero, so the next step's target steering
  // is 0 and the last wheel rotation stays.
  w.previousSide = side;
}

bool advanceFrameState(FrameState& state, float seconds, float beats, std::int32_t width, std::int32_t height,
                       float delta) {
  const SectionTime at = findSection(beats);
  state.section = at.section;
  if (at.section < 0) return false;
  const Section& section = sections()[static_cast<std::size_t>(at.section)];
  const auto tracks = paramTracks();
  const auto& roles = rolesByText();
  for (int j = 0; j < section.trackCount; ++j) {
    const ParamTrack& track = tracks[static_cast<std::size_t>(section.firstTrack + j)];
    const TrackRole role = roles[static_cast<std::size_t>(track.name)];
    const float t = role == TrackRole::CarLight ? loopedCarLightTime(at.local) : at.local;
    auto& value = state.trackValues[static_cast<std::size_t>(j)];
    // Components beyond the track's count keep what the slot held.
    for (int c = 0; c < track.components; ++c) {
      value[static_cast<std::size_t>(c)] = evalCurve(track.curves[static_cast<std::size_t>(c)], t);
    }
    // Applied right after the track's own evaluation, so a later track in the same section sees
    // what earlier ones derived.
    applyDerivedValue(state, role, value, seconds, width, height, delta);
  }
  return true;
}

bool renderFrame(float seconds, float beats, std::int32_t width, std::int32_t height, float delta, bool warmUp) {
  FrameState& state = frameState();
  if (!advanceFrameState(state, seconds, beats, width, height, delta)) return false;
  const Section& section = sections()[static_cast<std::size_t>(state.section)];
  const int first = section.firstPassEntry;
  // The pass count sits in the word just before the list; that word's position divided by the
  // stride gives the list's ordinal, which selects whether it reflects.
  const int count = render::kPassLists[static_cast<std::size_t>(first - 1)];
  const bool reflects = render::listReflects((first - 1) / render::kPassListStride);
  int i = 0;
  do {
    const int pass = render::kPassLists[static_cast<std::size_t>(first + i)];
    if (!reflects && render::blursOnlyTheReflection(pass)) continue;
    // runPass decides whether the pass goes ahead; uniforms are uploaded after it and per pass,
    // because each pass may use another program.
    if (!render::runPass(pass, seconds, beats, width, height, warmUp)) continue;
    const GLuint program = render::programName(render::kPassTable[static_cast<std::size_t>(pass)].program);
    uploadAnimatedUniforms(state, section, program);
    drawFullScreen(pass);
  } while (++i < count);
  return true;
}

}  // namespace timeline
