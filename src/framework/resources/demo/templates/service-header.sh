#!/bin/sh
# %NAME%.DLL: the service %NAME% of the Zenq demo installation. The framework starts it for every call:
# the request document on standard input, the answer on standard output.

