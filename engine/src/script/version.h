#pragma once

// The engine's version text, as scripts and the usage text see it.
inline constexpr const char* KSversion = "2.7.2-rc-1";
