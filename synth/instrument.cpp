// The polyphonic voice manager, the voice template root and voice parameters.
#include <cstring>

#include "synth/allocator.h"
#include "synth/node.h"
#include "synth/node_types.h"
#include "synth/schedule.h"
#include "synth/stereo_math.h"
#include "synth/synth_state.h"

namespace synth {

namespace {

constexpr int kMaxVoices = 64;
constexpr int kQueueLength = kMaxQueuedNotes;
constexpr int kNoteCount = 128;

// Lives in the Instrument's owned buffer.
struct VoiceTable {
  // activeCount is the number of valid entries in activeList.
  uint32_t activeCount;
  // This is the one voice that glides between notes in legato mode. It is null when there is none.
  Voice* legatoVoice;
  // Set by queueInstrumentNote and cleared by refreshHeldNotes, so the 128-note scan runs only
  // after a change.
  uint32_t heldNotesChanged;
  uint32_t heldCount;
  // lowestHeld is 128 when nothing is held. highestHeld is then left stale, and heldCount of 0
  // guards every use.
  uint32_t lowestHeld;
  uint32_t highestHeld;
  uint32_t noteOrder[kNoteCount];  // note-on counter of the latest note-on; 0 when not held
  // These are slot indices into voices. The order is not kept, because removals swap in the last
  // entry.
  uint32_t activeList[kMaxVoices];
  Voice voices[kMaxVoices];
  EvaluationSchedule* schedules[kMaxVoices];  // per voice; null: walked
};
// initInstrument allocates exactly kInstrumentBufferBytes, so the table must fit there.
static_assert(sizeof(VoiceTable) <= kInstrumentBufferBytes);

struct InstrumentState {
  // The queues are filled by queueInstrumentNote at any time and drained only on control ticks.
  uint32_t noteOffQueue[kQueueLength];
  uint32_t noteOnQueue[kQueueLength];  // note | velocity << 8
  StereoValue bendFactor;
  uint32_t noteOffCount;
  uint32_t noteOnCount;
  StereoValue glideLength;  // samples
};

VoiceTable& voiceTable(SynthNode& node) { return *static_cast<VoiceTable*>(node.ownedBuffer); }

// Frequency in cycles per sample of a (possibly fractional) note number.
StereoValue noteFrequency(StereoValue note) {
  // The exponent is 0 at note 69, so that note gives 440 / kSampleRate cycles per sample.
  // Fractional notes come from glides and pitch offsets.
  return fastExp2((note - both(69.0)) * both(widened::kTwelfth)) * both(440.0) / both(kSampleRate);
}

void refreshHeldNotes(VoiceTable& table) {
  table.heldCount = 0;
  table.lowestHeld = 128;
  // The scan runs from the top down: the first held note found is the highest, and the last one
  // assigned is the lowest.
  for (int note = kNoteCount - 1; note >= 0; --note) {
    if (table.noteOrder[note] == 0) continue;
    if (table.heldCount == 0) table.highestHeld = uint32_t(note);
    ++table.heldCount;
    table.lowestHeld = uint32_t(note);
  }
  table.heldNotesChanged = 0;
}

// voice.note changes at once, so a later note-off for the new note finds this voice. The glide
// then restarts from wherever currentNote currently is.
void glideTo(Voice& voice, uint32_t note) {
  voice.note = int32_t(note);
  voice.glideTargetNote = both(double(note));
  voice.glideStartNote = voice.currentNote;
  voice.glideSampleCount = zeroValue();
}

// The held note pressed most recently, or -1 when none is held.
int mostRecentHeldNote(const VoiceTable& table) {
  if (table.heldCount == 0) return -1;
  int best = -1;
  uint32_t bestOrder = 0;
  // The note-on counter only grows, so the largest order within the held range is the latest
  // press.
  for (int note = int(table.highestHeld); note >= int(table.lowestHeld); --note) {
    if (table.noteOrder[note] > bestOrder) {
      bestOrder = table.noteOrder[note];
      best = note;
    }
  }
  return best;
}

// Released voices carry note -1, so they never match a real note. The search runs from the end of
// the active list.
Voice* findActiveVoice(VoiceTable& table, int note) {
  for (uint32_t i = table.activeCount; i-- > 0;) {
    Voice& voice = table.voices[table.activeList[i]];
    if (voice.note == note) return &voice;
  }
  return nullptr;
}

// Events are taken from the end of the queue. A note-off with no sounding voice is ignored. When
// the legato voice's note is released, it glides back to the most recent note still held, and
// releases only when none is held. A released voice keeps sounding until its root status reaches
// zero.
void processNoteOffs(InstrumentState& state, VoiceTable& table) {
  while (state.noteOffCount > 0) {
    const int note = int(state.noteOffQueue[--state.noteOffCount] & 0xFFu);
    Voice* voice = findActiveVoice(table, note);
    if (voice == nullptr) continue;
    if (voice == table.legatoVoice) {
      const int fallback = mostRecentHeldNote(table);
      if (fallback >= 0) {
        glideTo(*voice, uint32_t(fallback));
        continue;
      }
      table.legatoVoice = nullptr;
    }
    voice->note = -1;
    voice->gate = zeroValue();
  }
}

void releaseVoiceSubgraph(VoiceTable& table, uint32_t slot) {
  releaseNode(table.voices[slot].subgraph);
  table.voices[slot].subgraph = nullptr;
  releaseSchedule(table.schedules[slot]);
  table.schedules[slot] = nullptr;
}

// A free slot (appended to the active list), else the oldest released voice,
// else the oldest held voice, cut off at once.
uint32_t claimSlot(VoiceTable& table, int limit) {
  // First the highest free slot below limit is taken. Otherwise a voice is stolen: the lowest age
  // among released voices, else the lowest among held ones. A stolen slot is already in
  // activeList, so only the free-slot path appends.
  for (int slot = limit - 1; slot >= 0; --slot) {
    if (table.voices[slot].subgraph == nullptr) {
      table.activeList[table.activeCount++] = uint32_t(slot);
      return uint32_t(slot);
    }
  }
  int oldestReleased = -1;
  int oldestHeld = -1;
  for (int slot = 0; slot < limit; ++slot) {
    const Voice& voice = table.voices[slot];
    int& best = voice.note < 0 ? oldestReleased : oldestHeld;
    if (best < 0 || voice.age < table.voices[best].age) best = slot;
  }
  const uint32_t slot = uint32_t(oldestReleased >= 0 ? oldestReleased : oldestHeld);
  releaseVoiceSubgraph(table, slot);
  return slot;
}

void startVoice(SynthNode& node, VoiceTable& table, uint32_t slot, uint32_t note, uint32_t velocity) {
  Voice& voice = table.voices[slot];
  SynthState& s = synthState;
  // age and the build stamp share one counter. Advancing it gives this voice's buildNode a fresh
  // stamp and later voices a higher age.
  voice.age = s.voiceBuildCounter++;
  voice.note = int32_t(note);
  voice.noteOver128 = both(note / 128.0);
  // Velocity is scaled by 1/128, so 64 becomes 0.5.
  voice.velocity = both(velocity / 128.0);
  voice.frequency = noteFrequency(both(double(note)));
  voice.gate = both(1.0);
  voice.trigger = both(1.0);
  // The instrument's first input word names the voice template root.
  const uint32_t templateWord = s.patch[node.wordIndex + 1];
  voice.subgraph = buildNode(templateWord, BuildMode::voice);
  if (voice.subgraph != nullptr) table.schedules[slot] = buildSchedule(*voice.subgraph);
}

void processNoteOns(SynthNode& node, InstrumentState& state, VoiceTable& table) {
  // The voice limit is 64 shifted down by the field: field 0 allows 64 voices and field 2 allows
  // 16.
  const int limit = kMaxVoices >> ((paramWord32(node) >> kVoiceLimitShift) & kVoiceLimitMask);
  const bool legatoMode = !isZeroInBothLanes(state.glideLength);
  while (state.noteOnCount > 0) {
    const uint32_t entry = state.noteOnQueue[--state.noteOnCount];
    const uint32_t note = entry & 0xFFu;
    // While a legato voice exists, every new note retargets it instead of claiming a slot.
    if (table.legatoVoice != nullptr) {
      glideTo(*table.legatoVoice, note);
      continue;
    }
    const uint32_t slot = claimSlot(table, limit);
    Voice& voice = table.voices[slot];
    startVoice(node, table, slot, note, entry >> 8);
    if (legatoMode) {
      table.legatoVoice = &voice;
      // The first legato note starts with start equal to target, so it does not slide.
      voice.glideStartNote = voice.glideTargetNote = both(double(note));
      voice.glideSampleCount = zeroValue();
    }
  }
}

void advanceGlide(Voice& voice, StereoValue glideLength) {
  // Progress is samples elapsed over glide length, capped at 1, and a length of 0 jumps straight
  // to the target. For example, 25 of 100 samples from note 60 to 72 gives 63.
  const StereoValue progress = select(equal(glideLength, zeroValue()), both(1.0),
                                      min(voice.glideSampleCount / glideLength, both(1.0)));
  voice.currentNote = (voice.glideTargetNote - voice.glideStartNote) * progress + voice.glideStartNote;
  voice.noteOver128 = voice.currentNote / both(128.0);
  voice.frequency = noteFrequency(voice.currentNote);
  voice.glideSampleCount += both(1.0);
}

void removeActiveEntry(VoiceTable& table, uint32_t entry) {
  --table.activeCount;
  // This is a swap-remove. Because evalInstrument walks the list downward, the entry moved in from
  // the end has already been evaluated this sample.
  if (entry != table.activeCount) table.activeList[entry] = table.activeList[table.activeCount];
}

}  // namespace

void initInstrument(SynthNode& node) { node.ownedBuffer = allocAligned(kInstrumentBufferBytes); }

void queueInstrumentNote(SynthNode& node, uint32_t note, uint32_t velocity, bool on) {
  // The note-order entry is updated even when the queue is full. In that case the event itself is
  // dropped, but the held-note bookkeeping stays correct.
  if (note >= uint32_t(kNoteCount)) return;  // no note-order entry to hold it
  auto& state = nodeState<InstrumentState>(node);
  VoiceTable& table = voiceTable(node);
  table.heldNotesChanged = 1;
  if (on) {
    table.noteOrder[note] = ++synthState.noteOnCounter;
    if (state.noteOnCount < uint32_t(kQueueLength))
      state.noteOnQueue[state.noteOnCount++] = note | (velocity << 8);
  } else {
    table.noteOrder[note] = 0;
    if (state.noteOffCount < uint32_t(kQueueLength)) state.noteOffQueue[state.noteOffCount++] = note;
  }
}

void evalInstrument(SynthNode& node) {
  if (!stampTick(node)) return;
  evaluateInputsInOrder(node);  // input 0, the voice template, is not among them
  auto& state = nodeState<InstrumentState>(node);
  VoiceTable& table = voiceTable(node);
  const StereoValue pitchOffset = node.inputCount > 1 ? input(node, 1) : zeroValue();

  if (table.heldNotesChanged != 0) refreshHeldNotes(table);

  if (isControlTick()) {
    const StereoValue glide = node.inputCount > 2 ? input(node, 2) : zeroValue();
    // A glide input of 1 or more gives a one-sample glide, which still counts as legato mode.
    // Smaller values are a tempo-synced length in frames.
    state.glideLength = isZeroInBothLanes(glide)
                            ? zeroValue()
                            : select(greaterEqual(glide, both(1.0)), both(1.0), beatLength(glide));
    processNoteOffs(state, table);
    processNoteOns(node, state, table);
    state.bendFactor = fastExp2(pitchOffset * both(128.0) * both(widened::kTwelfth));
  }

  StereoValue sum = zeroValue();
  for (uint32_t entry = table.activeCount; entry-- > 0;) {
    const uint32_t slot = table.activeList[entry];
    Voice& voice = table.voices[slot];
    if (voice.subgraph == nullptr) {  // a template that built nothing
      removeActiveEntry(table, entry);
      continue;
    }
    // Voice parameter nodes read the current voice, so it must be set before the subgraph is
    // evaluated.
    synthState.currentVoice = &voice;
    if (&voice == table.legatoVoice) advanceGlide(voice, state.glideLength);
    voice.pitch = voice.noteOver128 + pitchOffset;
    voice.bentFrequency = voice.frequency * state.bendFactor;

    SynthNode& root = *voice.subgraph;
    evaluateBySchedule(table.schedules[slot], root);
    sum += root.output;
    // Clearing trigger after the first evaluation makes it a one-sample pulse.
    voice.trigger = zeroValue();

    // The voice is freed once its root's status is zero in both lanes. For a voice output node,
    // that happens when its input 2 becomes zero.
    if (isZeroInBothLanes(root.status)) {
      releaseVoiceSubgraph(table, slot);
      removeActiveEntry(table, entry);
      if (table.legatoVoice == &voice) table.legatoVoice = nullptr;
    }
  }
  node.output = sum;
  // The instrument reports status 1 while any note is held, regardless of released voices still
  // sounding.
  node.status = table.heldCount > 0 ? both(1.0) : zeroValue();
}

void computeVoiceOutput(SynthNode& node) {
  node.output = input(node, 1) * input(node, 0);
  // The status is nonzero in each lane where input 2 is nonzero, which keeps the voice alive in
  // evalInstrument.
  node.status = notEqual(input(node, 2), zeroValue());
}

void evalVoiceParam(SynthNode& node) {
  const Voice& voice = currentVoice();
  StereoValue field;
  // The type's offset from kVoiceParamFirst picks the field. Every other type in the range reads
  // spare. The result is scaled by input 0.
  switch (node.type) {
    case kVoiceParamFirst: field = voice.bentFrequency; break;
    case kVoiceParamFirst + 1: field = voice.pitch; break;
    case kVoiceParamFirst + 2: field = voice.velocity; break;
    case kVoiceParamFirst + 3: field = voice.trigger; break;
    case kVoiceParamFirst + 4: field = voice.gate; break;
    default: field = voice.spare; break;
  }
  node.output = field * input(node, 0);
}

std::vector<VoiceSnapshot> activeVoices(const SynthNode& node) {
  const auto& table = *static_cast<const VoiceTable*>(node.ownedBuffer);
  std::vector<VoiceSnapshot> voices;
  for (uint32_t entry = 0; entry < table.activeCount; ++entry) {
    const uint32_t slot = table.activeList[entry];
    const Voice& voice = table.voices[slot];
    // Only left-lane values are copied, in active-list order rather than slot order.
    voices.push_back({slot, voice.note, voice.age, left(voice.gate), left(voice.velocity), left(voice.currentNote),
                      left(voice.frequency)});
  }
  return voices;
}

}  // namespace synth
