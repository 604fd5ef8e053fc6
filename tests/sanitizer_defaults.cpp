// Built into every test program: leaks of libraries that are not ours and
// do not grow.
// - libsndfile leaves its Ogg encoder's buffers behind when the disk fills
//   while it writes a stream's first pages (the full-disk tests make that
//   happen, at a point that varies with the machine's load), once per
//   failed file.
// - Qt's accessibility cache loses the guard of one widget interface when a
//   whole run of window tests ends (allocated in QAccessibleObject's
//   constructor; the sanitizer's quick unwinding sees only Qt's guard
//   allocation).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libogg.so\n"
         "leak:libvorbis.so\n"
         "leak:libvorbisenc.so\n"
         "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}
