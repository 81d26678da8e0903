#pragma once
// Nesting limit of every XML parse in the programs: deeper text is treated as malformed, so a hostile sample,
// configuration or answer cannot exhaust the stack or make rendering costs explode.

inline constexpr int ZenqMaxXmlDepth = 256;
