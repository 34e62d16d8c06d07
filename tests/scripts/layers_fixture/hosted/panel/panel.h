/*
 * Declares the int function without arguments that host() calls and returns from.
 */
#pragma once
int panel();
