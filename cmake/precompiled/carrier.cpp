// The precompiled headers are built with this file's target; it holds no code.
