// The state file: the good state of a run, and the latest one where it is newer, written
// atomically, and read back, checked and refused in one line when it is not exactly what a run
// of this exponent wrote.
//
// The layout of the file is in driver/include/driver.h, with the name of each offset.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver.h"
#include "tarvic.h"

static const char magic[8] = {'T', 'A', 'R', 'V', 'I', 'C', 's', 't'};
static const size_t header_bytes = state_digits_at;
static const size_t latest_bytes = latest_digits_at;  // the latest state's iteration, seconds and error
static const size_t largest_file = state_file_bytes(2, 1 << 26);

int last_iteration(int q) { return q > 2 ? q - 2 : 0; }

static std::string quoted(const std::string& path)
{
    std::string text(quoted_path_size, '\0');
    quote_path(&text[0], text.size(), path.c_str());
    return text.c_str();
}

// Writes all of the bytes, whatever the pieces the kernel takes; false with errno set. The
// pieces given are of 1 MiB at most: a stop saves at once, and on the machine measured one write
// of 256 MiB (the digits at n = 2^26) took 0.85 s, the same bytes in pieces of 1 MiB 0.11 s.
static bool write_all(int fd, const void* data, size_t size)
{
    static const size_t largest_piece = size_t(1) << 20;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, p, size < largest_piece ? size : largest_piece);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        p += done;
        size -= size_t(done);
    }
    return true;
}

static std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The state in path becomes path.old as a second name of the same file, so that path stays in
// place until the new state is renamed over it. Where path is missing (a run resumed from
// path.old) path.old is left as it is: it is then the only good state. A file system without
// hard links gets the rename of older builds, which leaves path missing for a moment.
static bool keep_previous(const std::string& path)
{
    const std::string old = path + ".old";
    struct stat about;
    if (lstat(path.c_str(), &about) != 0)
        return errno == ENOENT;
    if (unlink(old.c_str()) != 0 && errno != ENOENT)
        return false;
    if (link(path.c_str(), old.c_str()) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    return rename(path.c_str(), old.c_str()) == 0;
}

// What a save did: nothing in place (errno says why), the new state in place but its folder not
// synced (errno says why), or all of it.
enum state_writing { write_failed, written_unsynced, written_synced };

// The good state into path.new, synced, then over path with the previous state kept as
// path.old, then the folder synced: at every moment path holds a good state (path.old where a
// resumed run has not saved yet).
static state_writing write_state(const std::string& path, const test_state* state)
{
    const residue_state& good = state->good;
    const residue_state& latest_state = state->latest;
    const std::string fresh = path + ".new";
    unlink(fresh.c_str());  // what a run that was stopped while saving left behind
    // O_EXCL: a link planted as path.new is not followed.
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return write_failed;
    // Format 1 where the latest state is the good one: what older builds read.
    const bool with_latest = latest_state.iteration != good.iteration;
    const uint32_t version = with_latest ? 2 : 1;
    unsigned char header[header_bytes] = {};
    const uint32_t words[3] = {uint32_t(state->q), uint32_t(n), uint32_t(good.iteration)};
    memcpy(header + state_magic_at, magic, 8);
    memcpy(header + state_format_at, &version, 4);
    strncpy(reinterpret_cast<char*>(header + state_program_at), TARVIC_VERSION, state_program_bytes - 1);
    memcpy(header + state_q_at, &words[0], 4);
    memcpy(header + state_n_at, &words[1], 4);
    memcpy(header + state_iteration_at, &words[2], 4);
    memcpy(header + state_seconds_at, &good.seconds, 8);
    memcpy(header + state_maxerr_at, &good.maxerr, 8);
    unsigned char latest[latest_bytes] = {};
    const uint32_t latest_words[2] = {uint32_t(latest_state.iteration), 0};
    memcpy(latest + latest_iteration_at, &latest_words[0], 4);
    memcpy(latest + latest_zero_at, &latest_words[1], 4);
    memcpy(latest + latest_seconds_at, &latest_state.seconds, 8);
    memcpy(latest + latest_maxerr_at, &latest_state.maxerr, 8);
    const size_t digit_bytes = size_t(n) * 4;
    uLong crc = crc32_z(0, header, header_bytes);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(good.digits), digit_bytes);
    if (with_latest) {
        crc = crc32_z(crc, latest, latest_bytes);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(latest_state.digits), digit_bytes);
    }
    const uint32_t check = uint32_t(crc);
    bool written = write_all(fd, header, header_bytes) && write_all(fd, good.digits, digit_bytes) &&
                   (!with_latest ||
                    (write_all(fd, latest, latest_bytes) && write_all(fd, latest_state.digits, digit_bytes))) &&
                   write_all(fd, &check, state_crc_bytes) && fsync(fd) == 0;
    int failure = errno;
    if (close(fd) != 0 && written) {
        written = false;
        failure = errno;
    }
    errno = failure;
    if (!written || !keep_previous(path) || rename(fresh.c_str(), path.c_str()) != 0) {
        failure = errno;
        unlink(fresh.c_str());  // never the last good state: only the one that did not get in
        errno = failure;
        return write_failed;
    }
    // From here on the new state is in path, whatever the folder's sync says.
    const int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return written_unsynced;
    // Some file systems cannot sync a folder (EINVAL); the rename is then as safe as they make it.
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    failure = errno;
    close(folder);
    errno = failure;
    return synced ? written_synced : written_unsynced;
}

bool save_state(test_state* state)
{
    const char* const path = state->path;
    const state_writing writing = write_state(path, state);
    const int failure = errno;
    // Told when the folder's syncs start to fail, not at every save.
    if (writing == written_unsynced && !state->unsynced) {
        erase_status_line();
        fprintf(stderr, "tarvic: the state is saved to %s, but its folder cannot be synced: %s; a crash of the "
                        "system may lose the save\n",
                quoted(path).c_str(), strerror(failure));
    }
    if (writing != write_failed) {
        state->unsynced = writing == written_unsynced;
        state->unsaved = false;
        return true;
    }
    // One line when saving starts to fail, not one at every attempt.
    if (!state->unsaved) {
        erase_status_line();
        fprintf(stderr, "tarvic: cannot save the state to %s: %s; the run goes on and saves again later\n",
                quoted(path).c_str(), strerror(failure));
    }
    state->unsaved = true;
    return false;
}

int lock_state(const char* path)
{
    // Held until the process ends, by whatever end: the kernel lets go of the lock of a process
    // that is gone, so a lock file left behind locks nothing. It is never removed: a run that
    // removed it could leave a second run holding the lock of a file no longer there.
    const std::string lock = std::string(path) + ".lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int failure = errno;
        fprintf(stderr, "tarvic: cannot use %s as the state file: cannot create %s: %s; give a file in a folder "
                        "that exists and can be written\n",
                quoted(path).c_str(), quoted(lock).c_str(), strerror(failure));
        return status_bad_state;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0)
        return -1;
    const int failure = errno;
    close(fd);
    if (failure == EWOULDBLOCK) {
        fprintf(stderr, "tarvic: %s is in use: another run holds %s; wait for it to end, or give another file\n",
                quoted(path).c_str(), quoted(lock).c_str());
        return status_state_in_use;
    }
    fprintf(stderr, "tarvic: cannot lock %s: %s; give a file on another file system\n", quoted(lock).c_str(),
            strerror(failure));
    return status_bad_state;
}

enum state_reading { state_good, state_missing, state_bad };

// Reads path into the good state when it is a sound state of this q; else why says what is wrong.
static state_reading read_state(const std::string& path, test_state* state, std::string* why)
{
    const int q = state->q;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file there, or no folder for it: a new run, whose saves then say what is wrong.
        if (errno == ENOENT || errno == ENOTDIR)
            return state_missing;
        *why = std::string("cannot be read: ") + strerror(errno);
        return state_bad;
    }
    struct stat about;
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        close(fd);
        *why = "not a state file (not a regular file)";
        return state_bad;
    }
    const size_t size = size_t(about.st_size);
    if (size > largest_file) {
        close(fd);
        *why = "not a state file (too large)";
        return state_bad;
    }
    unsigned char* bytes = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
    if (bytes == nullptr) {
        close(fd);
        *why = "cannot be read: out of memory";
        return state_bad;
    }
    size_t got = 0;
    int failure = 0;  // 0 at an end before the size: the file shrank while it was read
    while (got < size) {
        const ssize_t done = read(fd, bytes + got, size - got);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            failure = done < 0 ? errno : 0;
            break;
        }
        got += size_t(done);
    }
    close(fd);
    state_reading reading = state_bad;
    uint32_t version = 0, words[3] = {0, 0, 0}, check = 0, latest_words[2] = {0, 0};
    double seconds = 0.0, maxerr = 0.0, seconds2 = 0.0, maxerr2 = 0.0;
    if (got < size) {
        *why = failure != 0 ? std::string("cannot be read: ") + strerror(failure) : "changed while it was read";
    } else if (size < state_format_at || memcmp(bytes + state_magic_at, magic, 8) != 0) {
        *why = "not a state file";
    } else if (size < state_format_at + 4) {
        *why = "truncated (" + std::to_string(size) + " bytes)";
    } else if (memcpy(&version, bytes + state_format_at, 4), version != 1 && version != 2) {
        *why = "format version " + std::to_string(version) + ", not 1 or 2";
    } else if (size < header_bytes + 4) {
        *why = "truncated (" + std::to_string(size) + " bytes)";
    } else {
        memcpy(&words[0], bytes + state_q_at, 4);
        memcpy(&words[1], bytes + state_n_at, 4);
        memcpy(&words[2], bytes + state_iteration_at, 4);
        memcpy(&seconds, bytes + state_seconds_at, 8);
        memcpy(&maxerr, bytes + state_maxerr_at, 8);
        const size_t digit_bytes = 4 * size_t(words[1]);
        const size_t length = header_bytes + digit_bytes + (version == 2 ? latest_bytes + digit_bytes : 0) +
                              state_crc_bytes;
        const int32_t* digits = reinterpret_cast<const int32_t*>(bytes + header_bytes);
        // Only a file of the right length has a latest state where it says.
        const unsigned char* latest = size == length ? bytes + header_bytes + digit_bytes : nullptr;
        const int32_t* digits2 = reinterpret_cast<const int32_t*>(size == length ? latest + latest_bytes : nullptr);
        if (size < length) {
            *why = "truncated (" + std::to_string(size) + " of " + std::to_string(length) + " bytes)";
        } else if (size > length) {
            *why = "not a state file (" + std::to_string(size - length) + (size - length == 1 ? " byte" : " bytes") +
                   " after its end)";
        } else if (memcpy(&check, bytes + length - state_crc_bytes, 4),
                   check != uint32_t(crc32_z(0, bytes, length - state_crc_bytes))) {
            *why = "bad checksum";
        } else if (words[0] != uint32_t(q)) {
            *why = "holds the test of 2^" + std::to_string(words[0]) + "-1, not of 2^" + std::to_string(q) + "-1";
        } else if (words[1] != uint32_t(n)) {
            *why = "impossible values: signal length " + std::to_string(words[1]) + ", not " + std::to_string(n);
        } else if (words[2] > uint32_t(last_iteration(q))) {
            *why = "impossible values: iteration " + std::to_string(words[2]) + " beyond " +
                   std::to_string(last_iteration(q));
        } else if (!(seconds >= 0.0 && seconds < HUGE_VAL) || !(maxerr >= 0.0 && maxerr < 0.5)) {
            *why = "impossible values: seconds or rounding error";
        } else if (!digits_in_limits(digits, q)) {
            *why = "impossible values: digits beyond their limits";
        } else if (version == 2 && (memcpy(&latest_words[0], latest + latest_iteration_at, 4),
                                    memcpy(&latest_words[1], latest + latest_zero_at, 4),
                                    memcpy(&seconds2, latest + latest_seconds_at, 8),
                                    memcpy(&maxerr2, latest + latest_maxerr_at, 8),
                                    latest_words[0] <= words[2] || latest_words[0] > uint32_t(last_iteration(q)))) {
            *why = "impossible values: latest iteration " + std::to_string(latest_words[0]) + " not from " +
                   std::to_string(words[2] + 1) + " to " + std::to_string(last_iteration(q));
        } else if (version == 2 && (!(seconds2 >= 0.0 && seconds2 < HUGE_VAL) || !(maxerr2 >= 0.0 && maxerr2 < 0.5))) {
            *why = "impossible values: latest seconds or rounding error";
        } else if (version == 2 && !digits_in_limits(digits2, q)) {
            *why = "impossible values: latest digits beyond their limits";
        } else if (version == 2 && residue_is_sound(digits2, q, int(latest_words[0]))) {
            // The latest residue passes the check here: it is the good state from now on.
            memcpy(state->good.digits, digits2, digit_bytes);
            state->good.iteration = int(latest_words[0]);
            state->good.seconds = seconds2;
            state->good.maxerr = maxerr2;
            reading = state_good;
        } else if (!residue_is_sound(digits, q, int(words[2]))) {
            // A file made by hand, or changed where the checksum cannot see it: resuming from it
            // would blame the machine for the file, two check intervals later.
            *why = version == 2 ? "the residue of iteration " + std::to_string(latest_words[0]) +
                                      ", and the checked one of iteration " + std::to_string(words[2]) +
                                      ", fail the check against hardware faults"
                                : "the residue of iteration " + std::to_string(words[2]) +
                                      " fails the check against hardware faults";
        } else {
            if (version == 2)
                fprintf(stderr,
                        "tarvic: %s: the residue of iteration %u fails the check against hardware faults; resuming "
                        "from the checked one of iteration %u\n",
                        quoted(path).c_str(), latest_words[0], words[2]);
            memcpy(state->good.digits, digits, digit_bytes);
            state->good.iteration = int(words[2]);
            state->good.seconds = seconds;
            state->good.maxerr = maxerr;
            reading = state_good;
        }
    }
    if (reading == state_good)
        latest_is_good(state);
    free(bytes);
    return reading;
}

int open_state(test_state* state)
{
    const std::string file = state->path;
    const std::string old = file + ".old";
    std::string why, old_why;
    state->read = false;
    const state_reading reading = read_state(file, state, &why);
    state->read = reading == state_good;
    if (state->read)
        return -1;
    // The last line of a refusal says what the user can do.
    static const char* const start_again = "; remove it to start the test again, or give another file";
    struct stat about;
    if (reading == state_bad) {
        const bool old_there = lstat(old.c_str(), &about) == 0 || errno != ENOENT;
        fprintf(stderr, "tarvic: %s: %s%s\n", quoted(file).c_str(), why.c_str(), old_there ? "" : start_again);
        if (!old_there)
            return status_bad_state;
    }
    const state_reading old_reading = read_state(old, state, &old_why);
    if (old_reading == state_bad)
        fprintf(stderr, "tarvic: %s: %s%s\n", quoted(old).c_str(), old_why.c_str(),
                reading == state_bad ? "; remove both to start the test again, or give another file" : start_again);
    if (reading == state_missing && old_reading == state_missing)
        return -1;  // a new run
    if (old_reading != state_good)
        return status_bad_state;  // both left as they are
    state->read = true;
    if (reading == state_missing) {
        // A run stopped between the two renames of a save.
        fprintf(stderr, "tarvic: %s is missing; resuming from %s\n", quoted(file).c_str(), quoted(old).c_str());
        return -1;
    }
    // The bad file is kept for a look, out of the way of the saves to come.
    const std::string bad = file + ".bad";
    if (lstat(bad.c_str(), &about) == 0 || errno != ENOENT || rename(file.c_str(), bad.c_str()) != 0) {
        fprintf(stderr, "tarvic: not resuming from %s: %s is in the way of %s; remove or rename it to resume\n",
                quoted(old).c_str(), quoted(bad).c_str(), quoted(file).c_str());
        return status_bad_state;
    }
    fprintf(stderr, "tarvic: resuming from %s; %s is kept as %s\n", quoted(old).c_str(), quoted(file).c_str(),
            quoted(bad).c_str());
    return -1;
}
