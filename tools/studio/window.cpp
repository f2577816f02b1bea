#include "window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

namespace studio {
namespace {

constexpr int kAudioBufferFrames = 1024;

// What the sound device reads: the render that plays and the position in it. The
// device never passes what is rendered: it plays silence there and the position waits.
struct AudioFeed {
  std::mutex lock;
  std::shared_ptr<SongAudio> audio;
  std::atomic<std::size_t> position{0};
  std::atomic<bool> playing{false};
};

void fillFromFeed(void* user, Uint8* stream, int length) {
  auto& feed = *static_cast<AudioFeed*>(user);
  auto* out = reinterpret_cast<float*>(stream);
  const std::size_t frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
  std::fill(out, out + 2 * frames, 0.0f);
  if (!feed.playing) return;
  std::shared_ptr<SongAudio> audio;
  {
    std::lock_guard<std::mutex> guard(feed.lock);
    audio = feed.audio;
  }
  if (!audio) return;
  const std::size_t position = feed.position.load();
  const std::size_t rendered = std::min(audio->rendered.load(std::memory_order_acquire), audio->totalFrames);
  const std::size_t n = position < rendered ? std::min(frames, rendered - position) : 0;
  std::copy(audio->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position),
            audio->frames.begin() + 2 * static_cast<std::ptrdiff_t>(position + n), out);
  feed.position.store(position + n);
}

std::string keyName(const SDL_Keysym& key) {
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  std::string name;
  switch (key.sym) {
    case SDLK_SPACE: name = "space"; break;
    case SDLK_LEFT: name = "left"; break;
    case SDLK_RIGHT: name = "right"; break;
    case SDLK_PAGEUP: name = "pageup"; break;
    case SDLK_PAGEDOWN: name = "pagedown"; break;
    case SDLK_HOME: name = "home"; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: name = "enter"; break;
    case SDLK_BACKSPACE: name = "backspace"; break;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD: name = "."; break;
    default:
      if (key.sym >= SDLK_0 && key.sym <= SDLK_9) name = std::string(1, static_cast<char>(key.sym));
      else if (key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_9) name = std::string(1, static_cast<char>('1' + key.sym - SDLK_KP_1));
      else if (key.sym == SDLK_KP_0) name = "0";
      else if (key.sym >= SDLK_a && key.sym <= SDLK_z) name = std::string(1, static_cast<char>(key.sym));
  }
  if (name.empty()) return name;
  return shift && (name == "left" || name == "right" || name.size() == 1) && !std::isdigit(static_cast<unsigned char>(name[0]))
             ? "shift+" + name
             : name;
}

bool isMoveKey(const std::string& name) {
  const std::string k = name.rfind("shift+", 0) == 0 ? name.substr(6) : name;
  return k == "w" || k == "a" || k == "s" || k == "d" || k == "q" || k == "e";
}

// The show's image scaled into the window, letterboxed.
void present(SDL_Window* window, const capture::Engine& engine) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(0, 0, w, h);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const double scale = std::min(static_cast<double>(w) / engine.width(), static_cast<double>(h) / engine.height());
  const int dw = static_cast<int>(engine.width() * scale), dh = static_cast<int>(engine.height() * scale);
  const int x = (w - dw) / 2, y = (h - dh) / 2;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, engine.screenFramebuffer());
  glBlitFramebuffer(0, 0, engine.width(), engine.height(), x, y, x + dw, y + dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(window);
}

}  // namespace

int runWindow(Studio& studio, const StudioOptions& options, const std::string& script) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "roadshow-studio: no display (%s); use --headless\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("roadshow studio", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                        options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) {
    std::fprintf(stderr, "roadshow-studio: no OpenGL 4.2 compatibility context (%s)\n", SDL_GetError());
    return 1;
  }
  std::string error;
  if (!studio.start(options, error)) {
    std::fprintf(stderr, "roadshow-studio: %s\n", error.c_str());
    return 1;
  }

  AudioFeed feed;
  SDL_AudioDeviceID device = 0;
  if (options.audio) {
    SDL_AudioSpec want{}, have{};
    want.freq = kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kAudioBufferFrames;
    want.callback = fillFromFeed;
    want.userdata = &feed;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) std::fprintf(stderr, "roadshow-studio: no sound device (%s); playing silent\n", SDL_GetError());
    else SDL_PauseAudioDevice(device, 0);
  }

  std::deque<std::string> commands;
  if (!script.empty()) {
    std::ifstream in(script);
    for (std::string line; std::getline(in, line);) commands.push_back(line);
  }
  auto waitUntil = std::chrono::steady_clock::now();
  auto last = std::chrono::steady_clock::now();
  int exitCode = 0;
  while (!studio.quitRequested()) {
    const std::size_t before = studio.audioFrame();
    for (SDL_Event e; SDL_PollEvent(&e);) {
      if (e.type == SDL_QUIT) studio.runCommand("quit", error);
      if (e.type == SDL_KEYDOWN) {
        const std::string name = keyName(e.key.keysym);
        if (e.key.keysym.sym == SDLK_ESCAPE) studio.runCommand("quit", error);
        else if (!name.empty() && !(studio.freeCamera() && isMoveKey(name))) studio.key(name);
        SDL_SetRelativeMouseMode(studio.freeCamera() ? SDL_TRUE : SDL_FALSE);
      }
      if (e.type == SDL_MOUSEMOTION && studio.freeCamera())
        studio.moveCamera(0, 0, 0, e.motion.xrel, e.motion.yrel, false, 1e-9);
    }
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    while (!commands.empty() && now >= waitUntil) {
      std::istringstream words(commands.front());
      std::string command;
      double seconds = 0;
      if (words >> command && command == "wait" && words >> seconds) waitUntil = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      else if (!studio.runCommand(commands.front(), error)) {
        std::fprintf(stderr, "%s: %s\n", script.c_str(), error.c_str());
        exitCode = 1;
      }
      commands.pop_front();
    }
    if (studio.freeCamera()) {
      const Uint8* held = SDL_GetKeyboardState(nullptr);
      const double forward = held[SDL_SCANCODE_W] - held[SDL_SCANCODE_S];
      const double right = held[SDL_SCANCODE_D] - held[SDL_SCANCODE_A];
      const double up = held[SDL_SCANCODE_E] - held[SDL_SCANCODE_Q];
      if (forward != 0 || right != 0 || up != 0)
        studio.moveCamera(forward, right, up, 0, 0, held[SDL_SCANCODE_LSHIFT] || held[SDL_SCANCODE_RSHIFT], std::max(dt, 1e-6));
    }

    if (device != 0) {
      // A seek moves the device; otherwise the device's position is the clock.
      if (studio.audioFrame() != before) {
        feed.position.store(studio.audioFrame());
      } else {
        const std::size_t played = feed.position.load();
        studio.followDevice(played);
        if (studio.playing() && studio.audioFrame() != played) feed.position.store(studio.audioFrame());  // looped
      }
      auto audio = studio.audioAt(feed.position.load());
      {
        std::lock_guard<std::mutex> guard(feed.lock);
        feed.audio = std::move(audio);
      }
      feed.playing = studio.playing();
    } else {
      studio.advance(dt);
    }
    studio.drawFrame();
    present(window, studio.engine());
  }
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return exitCode;
}

}  // namespace studio
