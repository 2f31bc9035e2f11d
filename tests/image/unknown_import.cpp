// A shared object that imports a name nothing provides, for the image's import check.
extern "C" void vantrel_nowhere_defined(void);

extern "C" void unknown_import_call(void) {
    vantrel_nowhere_defined();
}
