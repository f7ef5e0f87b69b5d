// SPDX-License-Identifier: Zlib
/* The benchmark package's setup program: starts and ends at once, so that
 * a timed run of the stub is joining, extraction, launch and clean-up. */
int main(void)
{
    return 0;
}
