// Recording sound from an input device into a file: the record and stop
// recording commands, the recording property, recordLoudness and
// recordCompressionTypes. The input runs at 44.1 kHz in 16 bits; what it
// takes waits in a temporary file and is written out, at the recordRate,
// recordSampleSize and recordChannels, in the recordFormat when the
// recording stops, compressed by the recordCompression chosen when it
// started: AIFF-C for the aiff format, WAVE with the code's format tag, the
// movie framework's container for a movie.
#pragma once

#include <cstdint>
#include <string>

// Starts recording into the file at path (a path of the file system); any
// recording in progress is written out first. The result is empty, or
// "error <n> starting recording" when the input cannot be had.
void ksrecordsound(const std::string& path);
// Stops a recording and writes its file; the result is empty, or
// "error <n> exporting recording" when the file cannot be written. Nothing
// while nothing records.
void ksstoprecording();
// Takes what the input holds; the event pump calls it at every step.
void ksrecordidle();
// The input's level, 0 to 100; 0 while nothing records.
uint32_t ksrecordloudness();
// The compressors, one a line of a name, a comma and a four-character code:
// "No compression,raw " and then the sound encoders of the movie framework.
std::string ksrecordcompressors();
// Whether the code is one of them.
bool ksrecordcompressorknown(const std::string& code);
