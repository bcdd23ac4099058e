// The ways a control unit can go wrong, for chaos runs: each serves one client connection badly
// until the client goes away (or, for a half sentence, closes it at once).
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "testsupport/fakeccu/fake_ccu.h"
#include "tools/ccusim/recording.h"

namespace position::ccusim {

enum class Misbehaviour {
  None,      // replay the recording
  Stall,     // keep the connection open and send nothing
  Garbage,   // bursts of random bytes
  NoDollar,  // one endless line of text without a "$"
  Half,      // the first half of a sentence, then close
};

std::optional<Misbehaviour> ParseMisbehaviour(std::string_view name);

// `size` random bytes (any value, "$" and "*" included).
std::string GarbageBurst(std::mt19937& rng, std::size_t size);

// `size` printable characters with neither "$" nor "*" nor a line end, continuing the text that
// `offset` characters into it would show.
std::string TextWithoutDollar(std::size_t size, std::size_t offset);

// The first half of the first sentence of the recording: no "*", no line end.
std::string HalfSentence(const Recording& recording);

// The script that serves a client in the given way until it goes away (or, for a half sentence,
// closes the connection at once). Stall (and None) stay silent.
fakeccu::Script MisbehaviourScript(Misbehaviour misbehaviour, const Recording& recording);

}  // namespace position::ccusim
