// A library with 16 bytes of thread-local state, loaded at run time as a host loads a plug-in.
thread_local int calls[4];

extern "C" __attribute__ ((visibility ("default"))) int* countCall()
{
    ++calls[0];
    return calls;
}
