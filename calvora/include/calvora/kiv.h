// The extension interface of the Calvora stand-in: the entry point that every
// extension module exports, printing, and calls of host functions by name.
#pragma once

#include "calvora/qz.h"

// Every module exports this one function. The host calls it with the number
// of outputs requested, the output slots (all null on entry), the number of
// inputs and the inputs.
extern "C" {
typedef void (*kivFunctionPtr)(int nlhs, qzArray* plhs[], int nrhs, const qzArray* prhs[]);
}

// printf formatting; the text goes to the host's console, or to the capture
// buffer of host code, in call order. Safe to call from any thread.
CALVORA_API int kivPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Calls the host function `name` with nrhs arguments, asking for nlhs results
// into plhs. On success returns null and plhs[0..nlhs-1] hold new arrays that
// belong to the caller. On failure (the function raised an error, it does not
// exist, or it gave fewer results than asked for) returns a new error object
// (class qzERROR_CLASS) that belongs to the caller; plhs is left untouched.
CALVORA_API qzArray* kivCallCalvoraWithTrap(int nlhs, qzArray* plhs[], int nrhs, qzArray* prhs[], const char* name);

// Same, but a failure raises the host error. The built-in function "throw"
// takes one error object and raises its error again.
CALVORA_API int kivCallCalvora(int nlhs, qzArray* plhs[], int nrhs, qzArray* prhs[], const char* name);
