#pragma once
// Limits of every XML parse in the programs: a text beyond them is treated as malformed, so a hostile
// sample, configuration or answer cannot exhaust the stack or make parsing and rendering costs explode.

// Element levels, the root counted.
inline constexpr int ZenqMaxXmlDepth = 256;

// Attributes of one element (namespace declarations included). Qt's reader compares each attribute of a
// tag with every one before it, so a tag's cost grows with the square of its attributes.
inline constexpr int ZenqMaxXmlAttributesPerElement = 256;
