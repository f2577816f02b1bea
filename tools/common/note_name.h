// Note names as the song and the patch write them.
#pragma once

#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace toolcommon {

// The MIDI number of a note name: C4 = 60; sharps with '#' or 's', flats with 'b'; the
// octave may carry a sign (C-1 = 0). Not limited to 0..127: each caller checks the range
// it accepts.
inline std::optional<int> noteNumber(std::string_view text) {
  static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.empty()) return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = kSemitone[letter - 'A'];
  text.remove_prefix(1);
  if (!text.empty() && (text[0] == '#' || text[0] == 's')) {
    ++semitone;
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == 'b') {
    --semitone;
    text.remove_prefix(1);
  }
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  // Digits only from here: a second sign is no octave.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  int octave = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), octave);
  // Octaves far outside MIDI's -1 to 9 are no note and would overflow the arithmetic.
  if (ec != std::errc() || end != text.data() + text.size() || octave > 99) return std::nullopt;
  if (negative) octave = -octave;
  return (octave + 1) * 12 + semitone;
}

// The name noteNumber reads back: sharps with '#', C4 = 60, C-1 = 0.
inline std::string noteName(int note) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const int octave = note / 12 - 1;
  return std::string(kNames[note % 12]) + std::to_string(octave);
}

}  // namespace toolcommon
