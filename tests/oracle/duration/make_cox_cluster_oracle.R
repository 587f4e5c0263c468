# Reference values for the Cox model with ;Cluster= (tests/engine/duration/survival_cox_cluster_test.cpp):
# coxph with cluster = id (Breslow ties) on lung.csv, whose robust covariance is the Lin-Wei
# sandwich V (sum_g s_g s_g') V over the clusters' sums of the score residuals, without a
# small-sample factor. Two cluster variables: cl, blocks of four consecutive rows (57
# clusters), and cl7 = 1 + (row mod 7) (7 clusters whose rows are scattered).
# Run from this folder: Rscript make_cox_cluster_oracle.R
suppressMessages(library(survival))
d <- read.csv("lung.csv")
n <- nrow(d)
i <- seq_len(n)
d$cl <- 1 + (i - 1) %/% 4
d$cl7 <- 1 + i %% 7
d$ws <- d$w * n / sum(d$w)  # weights scaled to sum to N
out <- file("cox_cluster_reference.txt", "w")
put <- function(key, v) writeLines(paste(key, paste(sprintf("%.12g", v), collapse = " ")), out)
fits <- list(
  blocks = coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow", cluster = cl),
  scattered = coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow", cluster = cl7),
  strata = coxph(Surv(time, died) ~ age + strata(sex), data = d, ties = "breslow",
                 cluster = cl),
  weights = coxph(Surv(time, died) ~ age + sex, data = d, ties = "breslow", weights = ws,
                  cluster = cl),
  entry = coxph(Surv(entry, time, died) ~ age + sex, data = d, ties = "breslow",
                cluster = cl))
for (key in names(fits)) {
  f <- fits[[key]]
  put(paste0(key, ".b"), coef(f))
  put(paste0(key, ".se"), sqrt(diag(vcov(f))))
}
# The sex coefficient held at 0.5 (;Rst=ba,0.5): an offset, the fixed parameter without
# variance.
rs <- coxph(Surv(time, died) ~ age + offset(0.5 * sex), data = d, ties = "breslow",
            cluster = cl)
put("rst.b", c(coef(rs), 0.5))
put("rst.se", c(sqrt(diag(vcov(rs))), 0))
# Group fixed effects (;Str=agegrp;Fix): the effects normalised to G a_g, a_g = exp(alpha_g) /
# sum exp(alpha_h), with the clustered covariance carried by their Jacobian.
fx <- coxph(Surv(time, died) ~ sex + factor(agegrp), data = d, ties = "breslow", cluster = cl)
G <- 3
alpha <- c(0, coef(fx)[2:3]); a <- exp(alpha) / sum(exp(alpha))
J <- matrix(0, 1 + G, 3); J[1, 1] <- 1
for (g in 1:G) for (h in 2:G) J[1 + g, h] <- G * ((g == h) * a[g] - a[g] * a[h])
put("fix.b", c(coef(fx)[1], G * a))
put("fix.se", sqrt(diag(J %*% vcov(fx) %*% t(J))))
put("n", n)
put("clusters", c(length(unique(d$cl)), length(unique(d$cl7))))
close(out)
