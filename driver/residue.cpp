// The residue as an integer: from the digits of a test, its low 64 bits for the residue line,
// its Jacobi symbol for the check against hardware faults and its remainder for the self-test,
// worked out with GMP.
#include <gmp.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"

static_assert(GMP_LIMB_BITS == 64, "digits are packed into 64-bit limbs");

int digit_bits(int q, int j)
{
    // As init_tarvic lays them out, from q and n alone (b = q mod n): one bit more than q / n for
    // a large digit unless n divides q, when every digit holds q / n.
    const int r = q & nm;
    const bool large = digit_is_large_in(j, int((int64_t(j) * r) & nm), nm, n - r);
    return q / n + (large && r != 0 ? 1 : 0);
}

// r <- the integer 0 <= r < 2^q - 1 that the digits stand for, modulo m = 2^q - 1.
static void residue_integer(mpz_t r, const int32_t* digits, int q, const mpz_t m)
{
    // The digits become their standard form, 0 <= u < 2^bits, each with the carry of the one
    // below, and are packed side by side: the bits of each digit are its own, so they need no
    // adding. The carry out of the top digit stands for a multiple of 2^q, which is 1 modulo m.
    const mp_size_t limbs = q / 64 + 1;
    mp_limb_t* packed = mpz_limbs_write(r, limbs);
    for (mp_size_t k = 0; k < limbs; k++)
        packed[k] = 0;
    int64_t carry = 0;  // |carry| <= 2 + (the largest digit) / 2
    uint64_t position = 0;
    for (int j = 0; j < n; j++) {
        const int bits = digit_bits(q, j);
        const int64_t v = digits[j] + carry;
        const uint64_t u = uint64_t(v) & ((uint64_t(1) << bits) - 1);
        carry = (v - int64_t(u)) / (int64_t(1) << bits);  // exact: v - u is a multiple of 2^bits
        const unsigned shift = unsigned(position % 64);
        packed[position / 64] |= u << shift;
        if (shift + unsigned(bits) > 64)
            packed[position / 64 + 1] |= u >> (64 - shift);
        position += uint64_t(bits);
    }
    mpz_limbs_finish(r, limbs);
    if (carry >= 0)
        mpz_add_ui(r, r, static_cast<unsigned long>(carry));
    else
        mpz_sub_ui(r, r, static_cast<unsigned long>(-carry));
    while (mpz_sgn(r) < 0)
        mpz_add(r, r, m);
    while (mpz_cmp(r, m) >= 0)
        mpz_sub(r, r, m);
}

// m <- 2^q - 1 and r <- the residue of the digits modulo m.
static void residue_and_modulus(mpz_t r, mpz_t m, const int32_t* digits, int q)
{
    mpz_ui_pow_ui(m, 2, static_cast<unsigned long>(q));
    mpz_sub_ui(m, m, 1);
    residue_integer(r, digits, q, m);
}

uint64_t residue_low_bits(const int32_t* digits, int q)
{
    mpz_t r, m;
    mpz_inits(r, m, nullptr);
    residue_and_modulus(r, m, digits, q);
    const uint64_t bits = mpz_getlimbn(r, 0);
    mpz_clears(r, m, nullptr);
    return bits;
}

int residue_symbol(const int32_t* digits, int q)
{
    mpz_t r, m;
    mpz_inits(r, m, nullptr);
    residue_and_modulus(r, m, digits, q);
    mpz_sub_ui(r, r, 2);
    const int symbol = mpz_jacobi(r, m);
    mpz_clears(r, m, nullptr);
    return symbol;
}

// The symbol of a large residue takes seconds (22 s at n = 2^22) and GMP cannot cut it short:
// it is worked out on a thread of its own, which owns its numbers and outlives the call where
// it must, while the caller looks at *stop between waits of 10 ms.
struct symbol_task {
    mpz_t r, m;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int symbol = 0;
    symbol_task() { mpz_inits(r, m, nullptr); }
    ~symbol_task() { mpz_clears(r, m, nullptr); }
};

int residue_symbol_unless_stopped(const int32_t* digits, int q, const volatile sig_atomic_t* stop)
{
    const std::shared_ptr<symbol_task> task = std::make_shared<symbol_task>();
    residue_and_modulus(task->r, task->m, digits, q);
    mpz_sub_ui(task->r, task->r, 2);
    // The thread takes no signal, as the workers take none: the flags are set on this thread.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        std::thread([task] {
            const int symbol = mpz_jacobi(task->r, task->m);
            const std::lock_guard<std::mutex> hold(task->lock);
            task->symbol = symbol;
            task->done = true;
            task->finished.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        started = false;  // no thread to be had: the symbol here, as a stop then waits for it
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started)
        return mpz_jacobi(task->r, task->m);
    std::unique_lock<std::mutex> hold(task->lock);
    while (!task->done) {
        if (*stop != 0)
            return symbol_stopped;
        task->finished.wait_for(hold, std::chrono::milliseconds(10));
    }
    return task->symbol;
}

uint64_t residue_remainder(const int32_t* digits, int q, uint64_t divisor)
{
    mpz_t r, m;
    mpz_inits(r, m, nullptr);
    residue_and_modulus(r, m, digits, q);
    const uint64_t remainder = mpz_fdiv_ui(r, static_cast<unsigned long>(divisor));
    mpz_clears(r, m, nullptr);
    return remainder;
}
