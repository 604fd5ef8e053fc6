#pragma once
// The checks of fuzz_maths.h for the fuzz targets, built apart from them.

namespace quellora {

class Document;

// A fault is told on the standard error and stops the run, so that
// libFuzzer keeps the input.
void checkMathsOrAbort(Document& doc);

} // namespace quellora
