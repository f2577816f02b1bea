// The song's event streams: delta decoding at set-up and delivery of due
// events to the graph once per step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace synth {

// Replaces the coded run after the 16-byte header by its running sum modulo
// 256. The uncoded end marker after the run is left alone.
void decodeSongDeltas(uint8_t* song, size_t songSize);

// Handles the stream under the cursor, delivering every event due at or before
// pos, and moves the cursor to the next stream. Returns false at the end marker.
bool processStream(uint32_t pos, uint32_t& ordinal);

// Delivers every event due at or before pos, stream by stream in data order.
void deliverDueEvents(uint32_t pos);

void noteEvent(uint32_t channel, uint32_t note, uint32_t velocity, bool on);
void controllerEvent(uint32_t channel, uint32_t value, uint32_t controller);

}  // namespace synth
