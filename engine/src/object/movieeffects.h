// The movie framework's transition effects as scripts see them: the list
// of their names (the qtEffects function), the encoded description that
// answer effect gives of one, and the effect that a visual effect's name
// stands for (a listed name, the wipes' four-character type with a
// direction, or an encoded description).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/mediaservices.h"

// The effects, read from the framework once it answers; empty without it
// or while dontUseQT is set.
const std::vector<KSMediaEffect>& ksmovieeffects();
// Their names, one a line.
std::string ksmovieeffectnames();

// The four-character type of the wipes.
constexpr const char* MOVIE_WIPE_TYPE = "smpt";

// An effect's description, encoded in Base64 (on one line): a block of its
// length (big-endian, 4 bytes), "qtfx", and atoms of a big-endian length
// (with their 8-byte heading), a four-character type and the data: "what"
// the effect type, "wpID" the wipe number (4 bytes), "name" its name.
std::string ksmovieeffectdescription(const KSMediaEffect& effect);

// The wipe a visual effect's name and direction (VE_ words, 0 none) stand
// for, and whether it runs from the end picture back to the start (the
// direction words up, left and close with the bare type); false when the
// name is none of the effect forms.
bool ksmovieeffectfind(const std::string& name, uint32_t direction, uint32_t& id, bool& reversed);
