#include "internal.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace ctavrin::binding::interno {

namespace {

// Whether a number that no double can hold is too large for one, rather than too small:
// the decimal exponent of its first significant digit is above zero.
bool GrandeDemais(std::string_view pNumero) {
    std::size_t i = pNumero.starts_with('-') ? 1 : 0;
    const auto n = pNumero.size();
    long long inteiros = 0;
    long long magnitude = 0;
    bool significativo = false;
    for (; i < n && Digito(pNumero[i]); ++i, ++inteiros) {
        if (!significativo && pNumero[i] != '0') {
            significativo = true;
            magnitude = -inteiros;
        }
    }
    magnitude += inteiros - 1;
    if (i < n && pNumero[i] == '.') {
        long long casas = 0;
        for (++i; i < n && Digito(pNumero[i]); ++i) {
            ++casas;
            if (!significativo && pNumero[i] != '0') {
                significativo = true;
                magnitude = -casas;
            }
        }
    }
    long long expoente = 0;
    if (i < n && (pNumero[i] == 'e' || pNumero[i] == 'E')) {
        ++i;
        const bool negativo = i < n && pNumero[i] == '-';
        if (i < n && (pNumero[i] == '-' || pNumero[i] == '+')) {
            ++i;
        }
        for (; i < n && Digito(pNumero[i]); ++i) {
            expoente = std::min(expoente * 10 + (pNumero[i] - '0'), 1'000'000'000LL);
        }
        expoente = negativo ? -expoente : expoente;
    }
    return magnitude + expoente > 0;
}

} // namespace

std::pair<TJsonToken, TJsonTokenValue> LerNumero(std::string_view pNumero) {
    const char* inicio = pNumero.data();
    const char* fim = inicio + pNumero.size();
    if (pNumero.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t inteiro = 0;
        const auto [parou, erro] = std::from_chars(inicio, fim, inteiro);
        if (erro == std::errc{} && parou == fim) {
            return {TJsonToken::Integer, inteiro};
        }
    }
    // The reader has checked the number's form.
    double numero = 0;
    if (std::from_chars(inicio, fim, numero).ec == std::errc::result_out_of_range) {
        numero = GrandeDemais(pNumero) ? std::numeric_limits<double>::infinity() : 0.0;
        numero = pNumero.starts_with('-') ? -numero : numero;
    }
    return {TJsonToken::Float, numero};
}

std::size_t FimDoNumero(std::string_view pTexto, std::size_t pInicio, bool& pGrande) {
    const auto n = pTexto.size();
    auto i = pInicio;
    if (i < n && pTexto[i] == '-') {
        ++i;
    }
    const auto inicioInteiro = i;
    if (i < n && pTexto[i] == '0') {
        ++i;
    } else if (i < n && Digito(pTexto[i])) {
        while (i < n && Digito(pTexto[i])) {
            ++i;
        }
    } else {
        return std::string_view::npos;
    }
    pGrande = i - inicioInteiro > 300;
    if (i < n && pTexto[i] == '.') {
        if (++i >= n || !Digito(pTexto[i])) {
            return std::string_view::npos;
        }
        while (i < n && Digito(pTexto[i])) {
            ++i;
        }
    }
    if (i < n && (pTexto[i] == 'e' || pTexto[i] == 'E')) {
        ++i;
        const bool negativo = i < n && pTexto[i] == '-';
        if (i < n && (pTexto[i] == '-' || pTexto[i] == '+')) {
            ++i;
        }
        if (i >= n || !Digito(pTexto[i])) {
            return std::string_view::npos;
        }
        long expoente = 0;
        for (; i < n && Digito(pTexto[i]); ++i) {
            expoente = std::min(expoente * 10 + (pTexto[i] - '0'), 1'000'000L);
        }
        pGrande = pGrande || (!negativo && expoente > 300);
    }
    return i;
}

} // namespace ctavrin::binding::interno
