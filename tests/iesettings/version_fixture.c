/* Defines a single global, set to zero, and no functions. */
int fixture_anchor = 0;
