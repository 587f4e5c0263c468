# Reference values of the two-way fixed-effects panel regression: plm's Produc (48 states, 17
# years: the dummy form) and a balanced panel of 4 groups over 110 periods made here (the
# double-demeaning form). Writes produc.csv, periods110.csv and panel_twoway_reference.txt
# ("key v1 v2 ..." lines). Run: Rscript make_panel_twoway_oracle.R (from this folder).
suppressMessages(library(plm))
data("Produc", package = "plm")
out <- c(sprintf("# R %s.%s plm %s ; %s", R.version$major, R.version$minor,
                 packageVersion("plm"), date()))
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.17g", v), collapse = " ")))

pr <- data.frame(state = as.integer(Produc$state), year = Produc$year, lgsp = log(Produc$gsp),
                 lpcap = log(Produc$pcap), lpc = log(Produc$pc), lemp = log(Produc$emp),
                 unemp = Produc$unemp)
write.csv(pr, "produc.csv", row.names = TRUE)
set.seed(110)
G <- 4; P <- 110
p1 <- data.frame(id = rep(1:G, each = P), t = rep(1:P, G))
p1$x1 <- round(rnorm(G * P) + 0.01 * p1$t, 6)
p1$x2 <- round(runif(G * P) * 3 + p1$id, 6)
p1$y <- round(1 + 0.5 * p1$x1 - 0.25 * p1$x2 + p1$id / 2 + sin(p1$t) + rnorm(G * P), 6)
write.csv(p1, "periods110.csv", row.names = TRUE)

two <- function(tag, d, f, index) {
  w <- plm(f, data = pdata.frame(d, index = index), model = "within", effect = "twoways")
  put(paste0(tag, ".b"), coef(w))
  put(paste0(tag, ".se"), sqrt(diag(vcov(w))))
  ee <- sum(residuals(w)^2)
  put(paste0(tag, ".ee"), ee)
}
two("produc", pr, lgsp ~ lpcap + lpc + lemp + unemp, c("state", "year"))
two("p110", p1, y ~ x1 + x2, c("id", "t"))
writeLines(out, "panel_twoway_reference.txt")
