// Built into every test program. libsndfile leaves its Ogg encoder's
// buffers behind when the disk fills while it writes a stream's first pages
// (the full-disk tests make that happen, at a point that varies with the
// machine's load); the leak is the library's, once per failed file.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libogg.so\nleak:libvorbis.so\nleak:libvorbisenc.so\n";
}
