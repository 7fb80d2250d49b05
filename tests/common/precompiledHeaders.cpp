// Nothing of its own: its target (zt_test_pch, tests/CMakeLists.txt) is there
// to make the precompiled headers that every test reuses.
