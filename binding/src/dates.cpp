#include "internal.h"

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>

namespace ctavrin::binding {

namespace {

// The characters from position pInicio (counted from 1) on, at most pTamanho of them, read as
// a whole number in decimal notation. A field that the end of the text cuts off entirely is
// no number.
int Campo(std::string_view pTexto, std::size_t pInicio, std::size_t pTamanho) {
    const auto campo =
        pInicio <= pTexto.size() ? pTexto.substr(pInicio - 1, pTamanho) : std::string_view{};
    int valor = 0;
    const auto [fim, erro] = std::from_chars(campo.data(), campo.data() + campo.size(), valor);
    if (campo.empty() || campo.front() == '-' || erro != std::errc{} ||
        fim != campo.data() + campo.size()) {
        throw EConversorJSON("'" + std::string(campo) + "' não é um número válido na data '" +
                             std::string(pTexto) + "'");
    }
    return valor;
}

TDateTime CodificarDataHora(std::string_view pTexto, int pAno, int pMes, int pDia, int pHora,
                            int pMinuto, int pSegundo) {
    using namespace std::chrono;
    const year_month_day data{year{pAno}, month{static_cast<unsigned>(pMes)},
                              day{static_cast<unsigned>(pDia)}};
    if (pAno < 1 || pAno > 9999 || pMes < 1 || pMes > 12 || pDia < 1 || pDia > 31 || !data.ok() ||
        pHora > 23 || pMinuto > 59 || pSegundo > 59) {
        throw EConversorJSON("'" + std::string(pTexto) + "' não é uma data e hora válida");
    }
    const double dias = (sys_days{data} - sys_days{year{1899} / December / 30}).count();
    const double fracao = (pHora * 3600.0 + pMinuto * 60.0 + pSegundo) / 86400.0;
    // Before the zero date the time of day still counts away from midnight.
    return dias >= 0 ? dias + fracao : dias - fracao;
}

// A count of days written as a decimal number with the locale's decimal separator:
// optional blanks, sign, digits, fraction and exponent.
TDateTime NumeroDeDias(std::string_view pTexto) {
    const char separador = *std::localeconv()->decimal_point;
    std::string normal;
    std::size_t i = 0;
    const auto n = pTexto.size();
    auto digitos = [&]() {
        std::size_t quantos = 0;
        while (i < n && pTexto[i] >= '0' && pTexto[i] <= '9') {
            normal += pTexto[i++];
            ++quantos;
        }
        return quantos;
    };
    while (i < n && pTexto[i] == ' ') {
        ++i;
    }
    if (i < n && (pTexto[i] == '+' || pTexto[i] == '-')) {
        if (pTexto[i] == '-') {
            normal += '-';
        }
        ++i;
    }
    auto mantissa = digitos();
    if (i < n && pTexto[i] == separador) {
        normal += '.';
        ++i;
        mantissa += digitos();
    }
    bool valido = mantissa > 0;
    if (valido && i < n && (pTexto[i] == 'e' || pTexto[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < n && (pTexto[i] == '+' || pTexto[i] == '-')) {
            normal += pTexto[i++];
        }
        valido = digitos() > 0;
    }
    while (i < n && pTexto[i] == ' ') {
        ++i;
    }
    valido = valido && i == n;
    double dias = 0;
    if (valido) {
        const auto [fim, erro] =
            std::from_chars(normal.data(), normal.data() + normal.size(), dias);
        valido = erro == std::errc{} && fim == normal.data() + normal.size();
    }
    if (!valido || !std::isfinite(dias)) {
        throw EConversorJSON("'" + std::string(pTexto) + "' não é uma data e hora válida");
    }
    return dias;
}

} // namespace

TDateTime TConversorJSON::JsonToDate(std::string_view sStrDate) {
    if (sStrDate == "1899-12-30") {
        return 0;
    }
    if (sStrDate.find('T') != std::string_view::npos) {
        return CodificarDataHora(sStrDate, Campo(sStrDate, 1, 4), Campo(sStrDate, 6, 2),
                                 Campo(sStrDate, 9, 2), Campo(sStrDate, 12, 2),
                                 Campo(sStrDate, 15, 2), Campo(sStrDate, 18, 2));
    }
    if (sStrDate.find('/') != std::string_view::npos) {
        std::string texto(sStrDate);
        std::erase(texto, '\\');
        return CodificarDataHora(sStrDate, Campo(texto, 7, 4), Campo(texto, 4, 2),
                                 Campo(texto, 1, 2), Campo(texto, 12, 2), Campo(texto, 15, 2),
                                 Campo(texto, 18, 2));
    }
    return NumeroDeDias(sStrDate);
}

} // namespace ctavrin::binding
