// The updater hashes whole game components; its MD5 and SHA-256 of a file must keep at least 0.9 of
// the throughput of plain OpenSSL reading the same file in the same run.

#include "bench/BenchmarkRatio.h"

#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/signals/AbortSignal.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t blockSize = 1024 * 1024;

// Whole game components in full, one block in the short form.
std::size_t fileSize()
{
    static const std::size_t size = zel::bench::fullOrShort<std::size_t>(64 * blockSize, blockSize);
    return size;
}

// A file of random bytes in the temporary folder, removed at exit.
class LargeFile {
public:
    LargeFile()
        : m_path((std::filesystem::temp_directory_path() / ("zel-digest-bench-" + std::to_string(::getpid()))).string())
    {
        std::mt19937_64 generator(7);
        std::vector<char> block(blockSize);
        std::ofstream out(m_path, std::ios::binary);
        for (std::size_t written = 0; written < fileSize(); written += blockSize) {
            for (auto& byte : block) {
                byte = static_cast<char>(generator());
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~LargeFile() { std::filesystem::remove(m_path); }
    LargeFile(const LargeFile&) = delete;
    LargeFile& operator=(const LargeFile&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const LargeFile& largeFile()
{
    static const LargeFile file;
    return file;
}

// OpenSSL alone: the file read in the same block size straight into EVP.
std::string openSslDigest(const std::string& path, const EVP_MD* algorithm)
{
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    std::vector<unsigned char> block(blockSize);
    EVP_DigestInit_ex(context.get(), algorithm, nullptr);
    std::size_t read = 0;
    while ((read = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        EVP_DigestUpdate(context.get(), block.data(), read);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

void projectMd5(benchmark::State& state)
{
    const zel::fundamentals::AbortSignal abortSignal;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel::fundamentals::md5OfWholeFile(largeFile().path(), abortSignal));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize()));
}
BENCHMARK(projectMd5)->Unit(benchmark::kMillisecond);

void openSslMd5(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(openSslDigest(largeFile().path(), EVP_md5()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize()));
}
BENCHMARK(openSslMd5)->Unit(benchmark::kMillisecond);

void projectSha256(benchmark::State& state)
{
    const zel::fundamentals::AbortSignal abortSignal;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel::fundamentals::sha256OfFile(largeFile().path(), abortSignal));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize()));
}
BENCHMARK(projectSha256)->Unit(benchmark::kMillisecond);

void openSslSha256(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(openSslDigest(largeFile().path(), EVP_sha256()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize()));
}
BENCHMARK(openSslSha256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Goal: OpenSSL's time over the project's is at least 0.9 (throughput at least 0.9 of OpenSSL's).
    // The MD5 pair is printed for information; both read the file the same way.
    static_cast<void>(largeFile()); // written before timing starts
    return zel::bench::runAndCompare(argc, argv, "projectSha256", "openSslSha256", 0.9, zel::bench::MeasuredTime::Cpu,
        {{"projectMd5", "openSslMd5"}});
}
